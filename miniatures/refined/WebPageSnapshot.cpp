#include "miniatures/refined/WebPageSnapshot.h"
#include "miniatures/instant/FinerLines.h"
#include "miniatures/instant/ReadLimits.h"
#include "miniatures/refined/LocalFiles.h"
#include "miniatures/refined/OwnDisplay.h"
#include "miniatures/service/PageFolder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cairo.h>
#include <cstring>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace qb {

namespace {

// Content-blocker rules: everything blocked, then our own local scheme and data: let
// through again. The engine's network process still exists, but no request reaches it, and
// it reads no file either: every local file comes from us (LocalFiles.h), file: addresses
// included, which the page preparation rewrites to the scheme.
constexpr char kLocalOnlyRules[] = R"rules([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^qb-file:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
])rules";

// Scroll bars take width from the page in the engine, not in the references a browser
// window without them shows.
constexpr char kHideScrollBars[] = "::-webkit-scrollbar { display: none !important; width: 0 !important; height: 0 !important; }";

// Setting a property the engine no longer has would stop g_object_set at that point, so
// each is set on its own and a missing one that matters fails the start.
bool setProperty(gpointer object, const char* name, const GValue* value)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(object), name))
        return false;
    g_object_set_property(G_OBJECT(object), name, value);
    return true;
}

bool setBool(gpointer object, const char* name, bool on)
{
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_BOOLEAN);
    g_value_set_boolean(&v, on);
    const bool ok = setProperty(object, name, &v);
    g_value_unset(&v);
    return ok;
}

bool setString(gpointer object, const char* name, const char* text)
{
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_STRING);
    g_value_set_string(&v, text);
    const bool ok = setProperty(object, name, &v);
    g_value_unset(&v);
    return ok;
}

// The fonts a browser would pick. Chromium takes a system font for a family a page names
// only when its name is that family's or one of a short list of metric-compatible
// stand-ins (Liberation for Arial, Times New Roman and Courier New, and the like), and
// otherwise tries the page's next family; WebKit takes whatever the system's fontconfig
// aliases say, so with, say, URW or Comic Neue installed, Helvetica or Comic Sans MS come
// out in fonts no browser would show. The helper therefore reads a fontconfig setup of
// its own: the system's font folders, without the system's aliases, plus that short list.
// Text is drawn as the browser draws it: greyscale anti-aliasing, slight hinting.
constexpr char kFontConfig[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
%1
  <alias binding="same"><family>serif</family><prefer><family>Liberation Serif</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>Liberation Sans</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>Liberation Mono</family></prefer></alias>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
)";

// Families that stand in for each other, as the browser accepts them.
const char* const kMetricCompatible[][6] = {
    {"Arial", "Helvetica", "Liberation Sans", "Arimo", "Albany", "Albany AMT"},
    {"Times New Roman", "Times", "Liberation Serif", "Tinos", "Thorndale", "Thorndale AMT"},
    {"Courier New", "Courier", "Liberation Mono", "Cousine", "Cumberland", "Cumberland AMT"},
    {"Calibri", "Carlito", nullptr, nullptr, nullptr, nullptr},
    {"Cambria", "Caladea", nullptr, nullptr, nullptr, nullptr},
};

QByteArray fontConfig()
{
    QString aliases;
    for (const auto& group : kMetricCompatible) {
        for (const char* family : group) {
            if (!family)
                break;
            QString accept;
            for (const char* other : group)
                if (other && other != family)
                    accept += QStringLiteral("<family>%1</family>").arg(QLatin1String(other));
            aliases += QStringLiteral("  <alias binding=\"same\"><family>%1</family><accept>%2</accept></alias>\n")
                           .arg(QLatin1String(family), accept);
        }
    }
    return QString::fromLatin1(kFontConfig).arg(aliases).toUtf8();
}

// The snapshot as an opaque picture of the page window at `scale`. Cairo's ARGB32 is
// premultiplied native-endian 32-bit words, Qt's layout too; where the page left something
// transparent, it is laid over white, as a browser window shows it. One pass, straight from
// the snapshot's memory: this runs for every page, and going through QImage's conversions
// took longer than drawing the page.
QImage opaqueOnWhite(cairo_surface_t* surface, int scale)
{
    const int width = WebPageSnapshot::kWidth * scale, height = WebPageSnapshot::kHeight * scale;
    QImage picture(width, height, QImage::Format_RGB32);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const uchar* data = cairo_image_surface_get_data(surface);
    if (!data || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
        picture.fill(Qt::white);
        return picture;
    }
    const int w = std::min(cairo_image_surface_get_width(surface), width);
    const int h = std::min(cairo_image_surface_get_height(surface), height);
    const int stride = cairo_image_surface_get_stride(surface);
    if (w < width || h < height)
        picture.fill(Qt::white);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const quint32*>(data + qsizetype(y) * stride);
        auto* out = reinterpret_cast<quint32*>(picture.scanLine(y));
        if (format == CAIRO_FORMAT_RGB24) {
            for (int x = 0; x < w; ++x)
                out[x] = in[x] | 0xff000000u;
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // Premultiplied over white: each channel gains what the alpha leaves uncovered,
            // and cannot pass 255 since it is no more than the alpha.
            const quint32 p = in[x];
            const quint32 uncovered = 255u - (p >> 24);
            out[x] = 0xff000000u | ((p & 0xffffffu) + uncovered * 0x010101u);
        }
    }
    return picture;
}

QString hostPathOf(const char* uri)
{
    return localfiles::hostPathOf(QString::fromUtf8(uri));
}

// The helper's working folder, whose name must stay short (see XDG_RUNTIME_DIR below): in
// the temporary folder, or in /tmp where that has a long name.
gchar* makeWorkFolder()
{
    constexpr char kName[] = "quillbrook-renderd-XXXXXX";
    if (std::strlen(g_get_tmp_dir()) + sizeof kName < 48)
        if (gchar* folder = g_dir_make_tmp(kName, nullptr))
            return folder;
    gchar* folder = g_strdup_printf("/tmp/%s", kName);
    if (g_mkdtemp(folder))
        return folder;
    g_free(folder);
    return nullptr;
}

} // namespace

struct WebPageSnapshot::Engine {
    // First, so that it goes last: the display server outlives everything drawn on it.
    OwnDisplay display;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitUserContentFilterStore* filterStore = nullptr;
    // The helper's own files: "engine" (the compiled content filter and the font setup,
    // which the web process reads), "run" (the runtime folder), the display's cookie.
    gchar* workFolder = nullptr;
    QByteArray engineFolder;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* snapshotCancel = nullptr;

    bool engineSandbox = true; // the web process in the engine's own sandbox
    QStringList alsoInSandbox;
    bool filterReady = false;
    QString filterError;
    bool warm = false; // the blank page loaded: the web process is up
    int scale = 1;     // device pixels per CSS pixel of the page being drawn

    // The local files of the page being drawn, read by the instant renderer's rules.
    localfiles::PageFiles files;

    // The page being drawn.
    bool busy = false;
    QString path;
    QString loadError;
    QStringList dependencies;
    Done done;

    ~Engine()
    {
        if (snapshotCancel) {
            g_cancellable_cancel(snapshotCancel);
            g_object_unref(snapshotCancel);
        }
        if (window)
            gtk_widget_destroy(window);
        if (content)
            g_object_unref(content);
        if (filterStore)
            g_object_unref(filterStore);
        if (context)
            g_object_unref(context);
        if (workFolder) {
            QDir(QString::fromLocal8Bit(workFolder)).removeRecursively();
            g_free(workFolder);
        }
    }

    bool setUp(QString& error);
    bool compileFilter(QString& error);
    void finish(Result result)
    {
        busy = false;
        Done callback = std::move(done);
        done = nullptr;
        result.dependencies = dependencies;
        if (callback)
            callback(std::move(result));
    }
    void snapshot();
    void setScale(int s);
};

static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* e = static_cast<WebPageSnapshot::Engine*>(data);
    if (event == WEBKIT_LOAD_FINISHED && !e->busy)
        e->warm = true;
    if (event != WEBKIT_LOAD_FINISHED || !e->busy)
        return;
    if (!e->loadError.isEmpty()) {
        e->finish({QImage(), e->loadError, {}});
        return;
    }
    // Only a picture of the page that was asked for: nothing else may stand in its place.
    if (const char* shown = webkit_web_view_get_uri(e->view); !shown || hostPathOf(shown) != e->path) {
        e->finish({QImage(), QStringLiteral("the page moved on to another address"), {}});
        return;
    }
    e->snapshot();
}

static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
{
    auto* e = static_cast<WebPageSnapshot::Engine*>(data);
    if (e->busy)
        e->loadError = QStringLiteral("the browser engine could not load it (%1)").arg(QString::fromUtf8(error->message));
    return TRUE; // no error page: we answer ourselves
}

static void onResourceLoadStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data)
{
    auto* e = static_cast<WebPageSnapshot::Engine*>(data);
    const QString path = hostPathOf(webkit_uri_request_get_uri(request));
    // Only what the page may name: a file it may not read is none of its files.
    if (!path.isEmpty() && path != e->path && !e->dependencies.contains(path) && pagefiles::pageMayName(e->path, path))
        e->dependencies << path;
}

// Every local file the engine wants, the page's own address included: read here, by the
// instant renderer's rules, or answered as missing.
static void onLocalFileRequest(WebKitURISchemeRequest* request, gpointer data)
{
    auto* e = static_cast<WebPageSnapshot::Engine*>(data);
    localfiles::PageFiles::File file = e->files.read(hostPathOf(webkit_uri_scheme_request_get_uri(request)));
    if (!file.ok) {
        // What the engine says of a file: address that is not there, whatever the reason.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The file does not exist");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gint64 size = file.bytes.size();
    auto* kept = new QByteArray(std::move(file.bytes));
    GBytes* bytes = g_bytes_new_with_free_func(kept->constData(), size_t(size),
                                               [](gpointer b) { delete static_cast<QByteArray*>(b); }, kept);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, file.mimeType.constData());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    // The view is useless from here; whoever started us starts a fresh helper, and the
    // page we were on is the one it blames.
    g_printerr("quillbrook-renderd: the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
    _exit(4);
}

// A page never opens another window; where it navigates, the content filter decides.
static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WebPageSnapshot::Engine::snapshot()
{
    if (snapshotCancel)
        g_object_unref(snapshotCancel);
    snapshotCancel = g_cancellable_new();
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, snapshotCancel,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return; // the engine is going away
            }
            auto* e = static_cast<Engine*>(data);
            if (!surface) {
                e->finish({QImage(), QStringLiteral("the browser engine gave no picture (%1)")
                                         .arg(error ? QString::fromUtf8(error->message) : QString()), {}});
                if (error)
                    g_error_free(error);
                return;
            }
            cairo_surface_flush(surface);
            QImage picture = opaqueOnWhite(surface, e->scale);
            cairo_surface_destroy(surface);
            e->finish({std::move(picture), {}, {}});
        },
        this);
}

// The page window stays 640 x 853 CSS pixels at any scale: the view grows with the zoom.
void WebPageSnapshot::Engine::setScale(int s)
{
    if (s == scale)
        return;
    scale = s;
    gtk_widget_set_size_request(GTK_WIDGET(view), kWidth * s, kHeight * s);
    gtk_window_resize(GTK_WINDOW(window), kWidth * s, kHeight * s);
    webkit_web_view_set_zoom_level(view, s);
    // The new size reaches the engine before the page it is for: the view is allocated
    // from the window's next layout, which a busy machine may take a while to run.
    bool late = false;
    const guint timer = g_timeout_add(2000, [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &late);
    while (!late && (gtk_widget_get_allocated_width(GTK_WIDGET(view)) != kWidth * s
                     || gtk_widget_get_allocated_height(GTK_WIDGET(view)) != kHeight * s))
        g_main_context_iteration(nullptr, TRUE);
    if (!late)
        g_source_remove(timer);
}

bool WebPageSnapshot::Engine::compileFilter(QString& error)
{
    filterStore = webkit_user_content_filter_store_new(engineFolder.constData());
    GBytes* rules = g_bytes_new_static(kLocalOnlyRules, sizeof kLocalOnlyRules - 1);
    webkit_user_content_filter_store_save(
        filterStore, "quillbrook-local-only", rules, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* e = static_cast<Engine*>(data);
            GError* err = nullptr;
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), res, &err);
            if (filter) {
                webkit_user_content_manager_add_filter(e->content, filter);
                webkit_user_content_filter_unref(filter);
            } else {
                e->filterError = QStringLiteral("the content filter did not compile (%1)")
                                     .arg(err ? QString::fromUtf8(err->message) : QString());
            }
            if (err)
                g_error_free(err);
            e->filterReady = true;
        },
        this);
    g_bytes_unref(rules);
    // Nothing may load before the filter is in place.
    while (!filterReady)
        g_main_context_iteration(nullptr, TRUE);
    if (!filterError.isEmpty()) {
        error = filterError;
        return false;
    }
    return true;
}

bool WebPageSnapshot::Engine::setUp(QString& error)
{
    // Greyscale anti-aliasing with slight hinting, as a browser draws text.
    if (GtkSettings* gtk = gtk_settings_get_default()) {
        setString(gtk, "gtk-xft-hintstyle", "hintslight");
        setString(gtk, "gtk-xft-rgba", "none");
    }

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The web process, where the page is parsed, runs in WebKit's bubblewrap sandbox, but
    // inside the helper's outer fence (OuterFence.h), which already holds it and in which
    // that sandbox cannot be set up.
    webkit_web_context_set_sandbox_enabled(context, engineSandbox);
    if (engineSandbox) {
        webkit_web_context_add_path_to_sandbox(context, engineFolder.constData(), TRUE);
        for (const QString& path : std::as_const(alsoInSandbox))
            webkit_web_context_add_path_to_sandbox(context, QFile::encodeName(path).constData(), TRUE);
    }
    // A small memory cache: the pages of one folder share their pictures and style sheets,
    // and decoding them again for every page cost a fifth of the time per page.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    // Local files come through our scheme alone. Local, as file: is, so that its pages may
    // show its pictures, frames and fonts; nothing outside it may use it.
    webkit_web_context_register_uri_scheme(context, localfiles::kScheme, onLocalFileRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security, localfiles::kScheme);

    content = webkit_user_content_manager_new();
    if (!compileFilter(error))
        return false;
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kHideScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);

    WebKitSettings* settings = webkit_settings_new();
    bool safe = true;
    for (const char* off : {"enable-javascript", "enable-javascript-markup", "enable-media", "enable-webgl",
                            "enable-html5-local-storage", "enable-html5-database", "enable-page-cache",
                            "enable-webaudio", "enable-media-stream", "enable-mediasource",
                            "enable-encrypted-media", "allow-file-access-from-file-urls",
                            "allow-universal-access-from-file-urls", "enable-developer-extras"})
        safe = setBool(settings, off, false) && safe;
    for (const char* off : {"enable-dns-prefetching", "enable-smooth-scrolling", "enable-site-specific-quirks",
                            "enable-back-forward-navigation-gestures", "enable-webrtc", "enable-fullscreen"})
        setBool(settings, off, false); // no longer there in every version: harmless then
    setBool(settings, "auto-load-images", true);
    if (!safe) {
        g_object_unref(settings);
        error = QStringLiteral("this WebKitGTK cannot be closed in as Quillbrook needs");
        return false;
    }
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A browser's default families on this system: Times New Roman and Arial are Liberation
    // Serif and Sans here.
    webkit_settings_set_default_font_family(settings, "Liberation Serif");
    webkit_settings_set_serif_font_family(settings, "Liberation Serif");
    webkit_settings_set_sans_serif_font_family(settings, "Liberation Sans");
    webkit_settings_set_monospace_font_family(settings, "Liberation Mono");
    webkit_settings_set_default_font_size(settings, 16);
    webkit_settings_set_default_monospace_font_size(settings, 13);
    webkit_settings_set_default_charset(settings, "windows-1252");
    // Pictures decoded later than the load ends would miss the snapshot taken at its end.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(f);
        if (std::strcmp(id, "LargeImageAsyncDecoding") == 0 || std::strcmp(id, "AnimatedImageAsyncDecoding") == 0)
            webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(onResourceLoadStarted), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);

    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    gtk_widget_set_size_request(GTK_WIDGET(view), kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    // The web process starts with the first load. A blank page now means that an engine
    // whose web process cannot start (no usable sandbox here) fails before we say we are
    // ready, instead of on the first real page, which would be blamed for it.
    webkit_web_view_load_html(view, "<!DOCTYPE html><html></html>", localfiles::addressOf(QStringLiteral("/")).constData());
    bool late = false;
    const guint timer = g_timeout_add_seconds(30, [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &late);
    while (!warm && !late)
        g_main_context_iteration(nullptr, TRUE);
    if (!late)
        g_source_remove(timer);
    if (!warm) {
        error = QStringLiteral("the browser engine did not start");
        return false;
    }
    return true;
}

std::unique_ptr<WebPageSnapshot> WebPageSnapshot::create(QString& error, const Options& options)
{
    // One device pixel per CSS pixel whatever the desktop's scale: the miniature is a
    // picture of a 640 x 853 page.
    g_setenv("GDK_SCALE", "1", TRUE);
    g_setenv("GDK_DPI_SCALE", "1", TRUE);
    // No accessibility bus: nobody reads an off-screen page aloud, and it is one socket less.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // No session bus either. The engine asks for one three times (its memory monitor, the
    // toolkit's file-transfer portal, the accessibility bus for the web process), and where
    // none is set, GLib starts one with dbus-launch, which then activates the accessibility
    // bus's launcher and registry: daemons of their own session that outlive the helper. An
    // address of an unknown kind fails at once and starts nothing; an empty accessibility
    // address keeps the web process from looking for that bus at all.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "", TRUE);
    // Where the engine cannot go on (its web process cannot start, say), it aborts: the
    // helper says why instead, and ends as one that cannot draw (Quillbrook keeps its
    // instant miniatures).
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
            if (level & G_LOG_LEVEL_ERROR) {
                for (gsize i = 0; i < n; ++i)
                    if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
                        g_printerr("quillbrook-renderd: the browser engine gave up: %s\n",
                                   static_cast<const char*>(fields[i].value));
                _exit(2);
            }
            return g_log_writer_default(level, fields, n, nullptr);
        },
        nullptr, nullptr);
    auto engine = std::make_unique<Engine>();
    engine->engineSandbox = options.engineSandbox;
    engine->alsoInSandbox = options.alsoInSandbox;
    engine->workFolder = makeWorkFolder();
    engine->engineFolder = QByteArray(engine->workFolder) + "/engine";
    QFile fonts(QString::fromLocal8Bit(engine->engineFolder) + QStringLiteral("/fonts.conf"));
    if (!engine->workFolder || ::mkdir(engine->engineFolder.constData(), 0700) != 0 || !fonts.open(QIODevice::WriteOnly)
        || fonts.write(fontConfig()) < 0 || !fonts.flush()) {
        error = QStringLiteral("no working folder");
        return nullptr;
    }
    // A runtime folder of its own. The engine puts the sockets of its web process's bus
    // proxy there (in the cache folder where the session has none), and a socket's path
    // has at most 107 bytes: in a session whose folder has a long name, the proxy's
    // address came out cut short, it could not listen (on a name of 97 bytes, the cut
    // address was the engine's folder itself: "Address already in use") and the engine
    // aborted. Its notes for the desktop portal go there too, and with it. A cache folder
    // of its own as well: the display server's graphics library and the engine keep
    // theirs there, and nothing of the helper's is left in the user's.
    const QByteArray runtime = QByteArray(engine->workFolder) + "/run", cache = QByteArray(engine->workFolder) + "/cache";
    if (::mkdir(runtime.constData(), 0700) != 0 || ::mkdir(cache.constData(), 0700) != 0) {
        error = QStringLiteral("no runtime folder");
        return nullptr;
    }
    g_setenv("XDG_RUNTIME_DIR", runtime.constData(), TRUE);
    g_setenv("XDG_CACHE_HOME", cache.constData(), TRUE);
    fonts.close();
    // Read by this process and by the web process, which inherits it.
    g_setenv("FONTCONFIG_FILE", QFile::encodeName(fonts.fileName()).constData(), TRUE);
    const QString work = QString::fromLocal8Bit(engine->workFolder);
    if (!engine->display.start(work, error, options.displayMessages))
        return nullptr;
    if (!gtk_init_check(nullptr, nullptr)) {
        error = QStringLiteral("no display to draw on");
        return nullptr;
    }
    if (!engine->setUp(error))
        return nullptr;
    return std::unique_ptr<WebPageSnapshot>(new WebPageSnapshot(std::move(engine)));
}

WebPageSnapshot::WebPageSnapshot(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)) {}

WebPageSnapshot::~WebPageSnapshot() = default;

bool WebPageSnapshot::busy() const { return m_engine->busy; }

QString WebPageSnapshot::workFolder() const { return QString::fromLocal8Bit(m_engine->workFolder); }

void WebPageSnapshot::render(const QString& hostPath, Done done)
{
    Engine& e = *m_engine;
    e.busy = true;
    e.path = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
    e.loadError.clear();
    e.dependencies.clear();
    e.done = std::move(done);

    e.files.reset();
    localfiles::PageFiles::File page = e.files.readPage(e.path);
    if (!page.ok) {
        // Answered from the loop, as a load would be.
        g_idle_add_once([](gpointer data) {
            auto* en = static_cast<Engine*>(data);
            en->finish({QImage(), en->loadError, {}});
        }, &e);
        e.loadError = QStringLiteral("not a regular file of at most %1 MB that can be read").arg(render::limits::kPageBytes >> 20);
        return;
    }
    e.setScale(finerLinesScale(page.bytes));
    // The bytes, not the address: loaded from its address, a page with an XHTML doctype
    // would be parsed as XML, and a failure would show the engine's error page. The file's
    // address under our scheme as base lets its pictures and style sheets load as in a
    // browser, and through us.
    GBytes* bytes = g_bytes_new(page.bytes.constData(), size_t(page.bytes.size()));
    const QByteArray base = localfiles::addressOf(e.path);
    webkit_web_view_load_bytes(e.view, bytes, "text/html", nullptr, base.constData());
    g_bytes_unref(bytes);
}

} // namespace qb
