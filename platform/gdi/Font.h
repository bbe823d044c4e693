#pragma once
// A font as the Windows side describes one: face name, size in points, weight (100-900),
// italic, underline, strikethrough, character set. Faces that Linux lacks (the classic
// "MS Sans Serif") are drawn with a metric-close free face. Text is drawn without
// antialiasing, as the classic bitmap faces were.
#include <QFont>
#include <QString>

namespace qb::gdi {

struct FontDescription {
    QString name = QStringLiteral("MS Sans Serif");
    double size = 8.25;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    int charset = 0;

    bool operator==(const FontDescription&) const = default;

    QFont toQFont() const;
    static FontDescription fromQFont(const QFont& font);
};

} // namespace qb::gdi
