#include "miniatures/refined/StillPage.h"

namespace qb {

QByteArray withoutRefresh(const QByteArray& html)
{
    // Every <meta ...> tag in one pass; each search starts past the tag before.
    const QByteArray lower = html.toLower();
    QByteArray out = html;
    for (qsizetype at = lower.indexOf("<meta"); at >= 0;) {
        const qsizetype end = lower.indexOf('>', at + 5);
        if (end < 0)
            break; // no tag is closed from here on
        const QByteArrayView tag = QByteArrayView(lower).sliced(at, end - at);
        if (tag.contains("refresh"))
            for (qsizetype e = tag.indexOf("http-equiv"); e >= 0; e = tag.indexOf("http-equiv", e + 10))
                out.replace(at + e, 4, "data");
        at = lower.indexOf("<meta", end + 1);
    }
    return out;
}

} // namespace qb
