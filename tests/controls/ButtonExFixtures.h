/*
 * Helpers for the ButtonEx tests: solid-colour pictures from QImages, one pixel read from a
 * button's drawn face, and paths to stored forms and skins under the QB_SOURCE_DIR folder. The
 * PrintTo overloads let googletest print QString and QStringList values as text when an
 * expectation fails.
 */
#pragma once
// Small pictures and helpers for the ButtonEx tests.
#include "controls/buttonex/ButtonEx.h"
#include "platform/gdi/BitBlt.h"
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <ostream>

namespace qb::test {

inline QImage solidImage(int w, int h, gdi::ColorRef c)
{
    QImage img(w, h, QImage::Format_RGB32);
    // gdi::toQRgb turns the ColorRef into the QRgb that the image stores.
    img.fill(gdi::toQRgb(c));
    return img;
}

inline gdi::PicturePtr picture(const QImage& img) { return std::make_shared<const gdi::Picture>(img); }
inline gdi::PicturePtr solid(int w, int h, gdi::ColorRef c) { return picture(solidImage(w, h, c)); }

inline gdi::ColorRef facePixel(const ButtonEx& b, int x, int y) { return gdi::GetPixel(b.face().dc(), x, y); }

inline QString sourceDir() { return qEnvironmentVariable("QB_SOURCE_DIR"); }
// When QB_SOURCE_DIR is unset, qEnvironmentVariable gives an empty string and the path starts at
// /assets.
inline QString storedForm(const char* name) { return sourceDir() + QStringLiteral("/assets/forms/") + QLatin1String(name); }
inline QString skinFile(const char* name) { return sourceDir() + QStringLiteral("/assets/skins/") + QLatin1String(name); }

// Where screenshots go when QB_SCREENSHOTS names a folder; empty otherwise.
inline QString screenshotDir() { return qEnvironmentVariable("QB_SCREENSHOTS"); }

} // namespace qb::test

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// These are declared in Qt's namespace so that googletest's argument-dependent lookup finds them
// for Qt types.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
QT_END_NAMESPACE
