// node compile-mjml.js NODE_MODULES_DIR OUT_DIR
// Compiles every OUT_DIR/*.mjml (that has no .html yet) into OUT_DIR/<name>.html with the
// mjml package installed in NODE_MODULES_DIR, in one process (a node start per document
// would cost more than the compile). The features of each page are written into the
// page's first comment, from OUT_DIR/pages.jsonl, so that a page carries them as the
// generated ones do. Documents MJML rejects are listed on stderr and left out.
const fs = require("fs");
const path = require("path");

async function main() {
  const [modules, out] = process.argv.slice(2);
  const mjml = require(path.resolve(modules, "mjml"));
  const features = new Map();
  for (const line of fs.readFileSync(path.join(out, "pages.jsonl"), "utf8").split("\n")) {
    if (line.trim()) {
      const rec = JSON.parse(line);
      features.set(rec.page, rec.features);
    }
  }
  let done = 0, failed = 0;
  for (const file of fs.readdirSync(out).filter((f) => f.endsWith(".mjml")).sort()) {
    const name = file.slice(0, -".mjml".length);
    const target = path.join(out, name + ".html");
    if (fs.existsSync(target)) continue;
    try {
      const result = await mjml(fs.readFileSync(path.join(out, file), "utf8"), {
        validationLevel: "soft", filePath: path.join(out, file), minify: false,
      });
      const tag = `<!-- hunt-features: ${(features.get(name) || []).join(" ")} -->\n`;
      fs.writeFileSync(target, tag + result.html);
      done++;
    } catch (e) {
      failed++;
      console.error(`compile-mjml: ${file}: ${String(e.message || e).split("\n")[0]}`);
    }
  }
  console.log(`compile-mjml: ${done} compiled, ${failed} rejected`);
}

main().catch((e) => { console.error(e); process.exit(1); });
