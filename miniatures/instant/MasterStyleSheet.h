#pragma once
// The user-agent style sheet litehtml starts every page from: the HTML 4 defaults of
// CSS 2.1's appendix D, with the sizes and colours a current browser uses, and the few
// rules that old pages without a doctype (quirks mode) get in a browser.

namespace qb::render {

const char* masterStyleSheet();
const char* quirksStyleSheet(); // added after the master sheet for quirks-mode pages

} // namespace qb::render
