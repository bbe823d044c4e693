#pragma once
// Draws HTML files as a browser does, with WebKitGTK: one WebKitWebView in an off-screen
// window of 640 x 853 CSS pixels, the page window Quillbrook's miniatures show, and a snapshot of its
// visible region once the page and everything it refers to has loaded.
//
// The page is untrusted, so the view is closed in: no script, no media, WebGL or storage,
// the web process in WebKit's sandbox or the helper's outer fence, and a content filter that lets no address through
// but data: and our own qb-file: (nothing ever leaves the machine). The engine reads no file
// itself: the page is loaded under qb-file:, and every local file it names is read here, by
// the instant renderer's rules (miniatures/refined/LocalFiles.h). A picture that cannot
// load is drawn as a browser without network draws it: a small broken-picture symbol. No
// session or accessibility bus is used, so none is started.
//
// Everything runs on the GLib main loop of the thread that made the object; a render
// answers through its callback, never before render() has returned.
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qb {

class WebPageSnapshot {
public:
    struct Result {
        // The page window, 640 x 853 CSS pixels, at one or two device pixels per CSS pixel
        // (two where its lines need it: miniatures/instant/FinerLines.h); Format_RGB32. Null
        // when !error.isEmpty().
        QImage image;
        QString error;
        QStringList dependencies; // host paths of the local files the page used
    };
    using Done = std::function<void(Result)>;

    struct Options {
        // The web process in the engine's own sandbox; off inside the helper's outer fence
        // (OuterFence.h), where it cannot be set up and the outer fence holds it instead.
        bool engineSandbox = true;
        QStringList alsoInSandbox; // more paths the engine's sandbox shows, read-only
        bool displayMessages = false; // the display server's messages on standard error (tests)
    };
    // Sets up the engine and runs the main loop until it is ready to draw (the content
    // filter compiled), on a display of its own (OwnDisplay.h) and with runtime and cache
    // folders of its own, whatever the session has. nullptr, with `error`, when it cannot
    // be used (no Xvfb, no working folder).
    static std::unique_ptr<WebPageSnapshot> create(QString& error, const Options& options);
    ~WebPageSnapshot();

    // Draws the HTML file at `hostPath`; one page at a time.
    void render(const QString& hostPath, Done done);
    bool busy() const;
    // The folder of the engine's own files (its content filter, fonts setup, display
    // cookie and runtime folder); removed with the object.
    QString workFolder() const;

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 853;

    struct Engine;

private:
    explicit WebPageSnapshot(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> m_engine;
};

} // namespace qb
