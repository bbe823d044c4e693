#pragma once
// The local files the browser engine gets, and how it asks for them. The engine never reads
// a file itself: its content filter lets through no file: address, and the page is loaded
// under an address scheme of our own, qb-file:, with its relative addresses resolving
// under it, so that every file it needs (its style sheets, pictures, frames, objects) is
// asked of us. We answer by the instant renderer's rules (miniatures/instant/RegularFile.h
// and ReadLimits.h): links resolved, regular files of the user's only, never a FIFO, a
// device or a file of the kernel's, within the same size limits, with a read that cannot
// block. A file refused is answered as a missing one, so the page shows what a browser
// shows for a file it cannot load.
//
// A page reads files only in its own folder and below, and in the stationery folder it was
// found in and below, by the instant renderer's rule (miniatures/service/PageFolder.h);
// everything else (the user's keys, other folders) is a missing file to it.
//
// The file: addresses a page or a style sheet names itself are rewritten to the scheme
// before the engine sees them (qb-file:///a/b.gif for file:///a/b.gif), in the markup's
// tags and style blocks and in style sheets; the text a page shows stays as it is.
#include <QByteArray>
#include <QString>

namespace qb::localfiles {

inline constexpr char kScheme[] = "qb-file";

// The address under which the engine asks for the local file at `hostPath` (absolute).
QByteArray addressOf(const QString& hostPath);

// The absolute, cleaned host path a qb-file: address names, or empty when it names none
// (another scheme or host, a relative path). Query and fragment are not part of the name;
// backslashes separate folders, as browsers read them in file: addresses.
QString hostPathOf(const QString& address);

enum class Kind { Markup, StyleSheet };
// `text` with its file: addresses under the scheme. Markup: only within tags and <style>
// elements; a style sheet: wherever an address can stand.
QByteArray withLocalAddresses(const QByteArray& text, Kind kind);

// What a file is to the engine, by its MIME type.
enum class Use { Page, StyleSheet, Picture };
Use useOf(const QByteArray& mimeType);

// Reads the files one page needs, holding it to the instant renderer's limits for each file
// and for the page as a whole, and prepares them for the engine: pages (the page itself,
// and pages in frames and objects) as MissingPictures.h and StillPage.h say, and pages and
// style sheets with their file: addresses under the scheme.
class PageFiles {
public:
    struct File {
        bool ok = false;
        QByteArray bytes;    // as the engine gets them
        QByteArray mimeType; // e.g. text/html, text/css, image/png
    };
    // Starts a new page: its budgets are full again.
    void reset();
    // The page itself, as HTML whatever its name, found in `stationeryFolder` (empty: its
    // own folder).
    File readPage(const QString& hostPath, const QString& stationeryFolder = {});
    // A file the page needs, its type from its name and its bytes. Not ok when refused
    // (pagefiles::pageMayRead), missing or over a limit.
    File read(const QString& hostPath);

private:
    File read(const QString& hostPath, bool page);
    bool mayRead(const QString& hostPath) const;
    QString m_page, m_stationeryFolder;
    qint64 m_styleSheetBytes = 0; // read for this page so far
    qint64 m_otherBytes = 0;      // pictures, frames and the rest
};

} // namespace qb::localfiles
