/*
 * Reads and writes a form file as text. Each [name] section holds "name = value" entries, and a
 * value is an integer, a quoted text, picture(file) or font(seven fields). load reads line by line
 * and hands each value text to a ValueParser. The parser walks a single cursor through that text
 * and fails if anything is left after the value. Pictures are resolved against the form file's
 * folder and loaded once per path within one load. save writes entries in bag order; pictures
 * without an existing source file are written as BMP files beside the form, and those images are
 * written before the form text.
 */
#include "platform/forms/FormFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextStream>

namespace qb {

namespace {

// One value of an entry, read from the text after "=".
class ValueParser {
public:
    // Holds a reference to text, so the text must outlive the parser. pictures and warnings belong
    // to the caller and are shared by every entry of one load.
    ValueParser(const QString& text, const QString& formDir, QHash<QString, gdi::PicturePtr>& pictures,
                QStringList& warnings)
        : m_s(text), m_formDir(formDir), m_pictures(pictures), m_warnings(warnings)
    {
    }

    // The first non-space character picks the kind of value. Numbers go through double, so "3.7"
    // is stored as the integer 3 and "-2" as -2.
    std::optional<PropertyValue> parse(QString& error)
    {
        skipSpace();
        std::optional<PropertyValue> v;
        if (peek() == u'"') {
            auto s = string(error);
            if (s)
                v = *s;
        } else if (peek() == u'-' || peek().isDigit()) {
            auto n = number(error);
            if (n)
                v = std::int64_t(*n);
        } else if (m_s.mid(m_i, 8).compare(u"picture(", Qt::CaseInsensitive) == 0) {
            m_i += 8;
            v = picture(error);
        } else if (m_s.mid(m_i, 5).compare(u"font(", Qt::CaseInsensitive) == 0) {
            m_i += 5;
            v = font(error);
        } else {
            error = QStringLiteral("expected a number, a text in quotes, picture(...) or font(...)");
        }
        if (!v)
            return std::nullopt;
        skipSpace();
        // Trailing text such as in `"a" b` or `5x` fails the whole entry.
        if (m_i != m_s.size()) {
            error = QStringLiteral("unexpected text after the value");
            return std::nullopt;
        }
        return v;
    }

private:
    // Past the end this returns a null character, which matches no branch, so an empty value
    // reports the "expected a number" error.
    QChar peek() const { return m_i < m_s.size() ? m_s[m_i] : QChar(); }
    void skipSpace()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
    }

    std::optional<QString> string(QString& error)
    {
        ++m_i; // opening quote
        QString out;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i++];
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (m_i >= m_s.size())
                break;
            const QChar e = m_s[m_i++];
            out += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e;
        }
        error = QStringLiteral("text without its closing quote");
        return std::nullopt;
    }

    std::optional<double> number(QString& error)
    {
        const qsizetype start = m_i;
        if (peek() == u'-')
            ++m_i;
        while (m_i < m_s.size() && (m_s[m_i].isDigit() || m_s[m_i] == u'.'))
            ++m_i;
        bool ok = false;
        const double d = m_s.mid(start, m_i - start).toDouble(&ok);
        if (!ok)
            error = QStringLiteral("malformed number");
        return ok ? std::optional<double>(d) : std::nullopt;
    }

    // Comma-separated numbers and texts up to ")".
    bool arguments(QList<std::variant<double, QString>>& out, QString& error)
    {
        skipSpace();
        if (peek() == u')') {
            ++m_i;
            return true;
        }
        for (;;) {
            skipSpace();
            if (peek() == u'"') {
                auto s = string(error);
                if (!s)
                    return false;
                out.append(*s);
            } else {
                auto n = number(error);
                if (!n)
                    return false;
                out.append(*n);
            }
            skipSpace();
            if (peek() == u')') {
                ++m_i;
                return true;
            }
            if (peek() != u',') {
                error = QStringLiteral("expected \",\" or \")\"");
                return false;
            }
            ++m_i;
        }
    }

    std::optional<PropertyValue> picture(QString& error)
    {
        QList<std::variant<double, QString>> args;
        if (!arguments(args, error))
            return std::nullopt;
        // "picture()" gives an empty picture object, not an absent one, and save writes it back
        // the same way.
        if (args.isEmpty())
            return PropertyValue(std::make_shared<const gdi::Picture>());
        if (args.size() != 1 || !std::holds_alternative<QString>(args[0])) {
            error = QStringLiteral("picture() takes one file name");
            return std::nullopt;
        }
        // Relative to the form's folder: with the form in /f, "../p.bmp" becomes "/p.bmp".
        const QString file = QDir::cleanPath(QDir(m_formDir).filePath(std::get<QString>(args[0])));
        auto it = m_pictures.find(file);
        if (it == m_pictures.end())
            it = m_pictures.insert(file, gdi::Picture::load(file));
        if (!*it) {
            m_warnings.append(QStringLiteral("cannot read the picture %1").arg(file));
            // A null picture is the signal load uses to leave the property out.
            return PropertyValue(gdi::PicturePtr()); // stays absent
        }
        return PropertyValue(*it);
    }

    std::optional<PropertyValue> font(QString& error)
    {
        QList<std::variant<double, QString>> a;
        if (!arguments(a, error))
            return std::nullopt;
        // The face must be a text and the other six fields numbers. Weight and charset are
        // truncated to int, and any nonzero flag means true.
        if (a.size() != 7 || !std::holds_alternative<QString>(a[0])) {
            error = QStringLiteral("font() takes seven fields: face, points, weight, italic, underline, "
                                   "strikethrough, character set");
            return std::nullopt;
        }
        for (int i = 1; i < 7; ++i)
            if (!std::holds_alternative<double>(a[i])) {
                error = QStringLiteral("font fields after the face are numbers");
                return std::nullopt;
            }
        auto num = [&](int i) { return std::get<double>(a[i]); };
        gdi::FontDescription f;
        f.name = std::get<QString>(a[0]);
        f.size = num(1);
        f.weight = int(num(2));
        f.italic = num(3) != 0;
        f.underline = num(4) != 0;
        f.strikethrough = num(5) != 0;
        f.charset = int(num(6));
        return PropertyValue(f);
    }

    const QString& m_s;
    qsizetype m_i = 0;
    QString m_formDir;
    QHash<QString, gdi::PicturePtr>& m_pictures;
    QStringList& m_warnings;
};

// The inverse of ValueParser::string: a, a quote, b and a newline become "a\"b\n" inside quotes.
QString quoted(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out + u'"';
}

} // namespace

std::optional<FormFile> FormFile::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    FormFile form;
    QHash<QString, gdi::PicturePtr> pictures;
    const QString dir = QFileInfo(path).path();
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    int lineNo = 0;
    // current stays -1 until the first section, which is how entries before any section are
    // caught.
    qsizetype current = -1; // index: the list may move its items as it grows
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNo;
        auto fail = [&](const QString& why) {
            if (error)
                *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(why);
            return std::nullopt;
        };
        // Lines are trimmed first, so indented comments and blank lines are skipped too.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // "[]" is refused, while "[ a ]" gives the name "a". A repeated section name becomes a
            // second instance, which instance() never reaches.
            if (!line.endsWith(u']') || line.size() < 3)
                return fail(QStringLiteral("malformed section name"));
            form.m_instances.append({line.mid(1, line.size() - 2).trimmed(), {}});
            current = form.m_instances.size() - 1;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Catches both a missing "=" and an empty name; the line is trimmed, so eq > 0 means a
        // name with text in it.
        if (eq <= 0)
            return fail(QStringLiteral("expected name = value"));
        if (current < 0)
            return fail(QStringLiteral("an entry before the first [instance]"));
        const QString name = line.left(eq).trimmed();
        const QString text = line.mid(eq + 1);
        QString why;
        ValueParser parser(text, dir, pictures, form.m_warnings);
        const std::optional<PropertyValue> value = parser.parse(why);
        if (!value)
            return fail(why);
        // The parser already recorded a warning for this picture; the entry is dropped, not
        // failed.
        if (auto p = std::get_if<gdi::PicturePtr>(&*value); p && !*p)
            continue; // unreadable picture: absent
        form.m_instances[current].bag.WriteProperty(name, *value);
    }
    return form;
}

bool FormFile::save(const QString& path, QString* error) const
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    QString text = QStringLiteral("; Stored controls of one Quillbrook window: one [instance] per control,\n"
                                  "; its entries in the order the control writes them.\n");
    QList<std::pair<QString, QImage>> images;
    for (const Instance& inst : m_instances) {
        text += QStringLiteral("\n[%1]\n").arg(inst.name);
        for (const PropertyBag::Entry& e : inst.bag.entries()) {
            QString value;
            if (auto n = std::get_if<std::int64_t>(&e.value)) {
                value = QString::number(*n);
            } else if (auto s = std::get_if<QString>(&e.value)) {
                value = quoted(*s);
            } else if (auto f = std::get_if<gdi::FontDescription>(&e.value)) {
                // Flags are written as -1 or 0. load reads any nonzero number as true, so the
                // values round-trip.
                value = QStringLiteral("font(%1, %2, %3, %4, %5, %6, %7)")
                            .arg(quoted(f->name), QString::number(f->size), QString::number(f->weight))
                            .arg(f->italic ? -1 : 0)
                            .arg(f->underline ? -1 : 0)
                            .arg(f->strikethrough ? -1 : 0)
                            .arg(f->charset);
            } else {
                const gdi::PicturePtr& p = std::get<gdi::PicturePtr>(e.value);
                // Null and image-less pictures both become "picture()", which loads back as an
                // empty picture rather than an absent one.
                if (!p || !p->hasImage()) {
                    value = QStringLiteral("picture()");
                } else {
                    QString ref;
                    const QString src = p->source();
                    // An existing file outside Qt resources (":" paths) is referenced relative to
                    // the form's folder. Otherwise the image is written out: form main.frm,
                    // instance Cmd1, entry Picture gives "main-Cmd1-picture.bmp".
                    if (!src.isEmpty() && !src.startsWith(u':') && QFileInfo::exists(src)) {
                        ref = dir.relativeFilePath(QFileInfo(src).absoluteFilePath());
                    } else {
                        ref = QStringLiteral("%1-%2-%3.bmp").arg(info.completeBaseName(), inst.name, e.name.toLower());
                        images.append({dir.filePath(ref), p->image()});
                    }
                    value = QStringLiteral("picture(%1)").arg(quoted(ref));
                }
            }
            text += QStringLiteral("%1 = %2\n").arg(e.name, value);
        }
    }
    // Images go first; if one fails, false is returned before the form file is touched. BMPs
    // written before the failure remain.
    for (const auto& [file, image] : images)
        if (!image.save(file, "BMP")) {
            if (error)
                *error = QStringLiteral("cannot write %1").arg(file);
            return false;
        }
    // QSaveFile replaces the existing form only when commit succeeds, so a failed write leaves the
    // old file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text) || out.write(text.toUtf8()) < 0 || !out.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

const PropertyBag* FormFile::instance(const QString& name) const
{
    // The first instance whose name matches without regard to case.
    for (const Instance& i : m_instances)
        if (i.name.compare(name, Qt::CaseInsensitive) == 0)
            return &i.bag;
    return nullptr;
}

void FormFile::setInstance(const QString& name, const PropertyBag& bag)
{
    for (Instance& i : m_instances)
        if (i.name.compare(name, Qt::CaseInsensitive) == 0) {
            i.bag = bag;
            return;
        }
    // An unknown name is appended, so it is saved after every existing instance.
    m_instances.append({name, bag});
}

} // namespace qb
