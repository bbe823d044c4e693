#pragma once
// A live miniature of an HTML file. Rendering happens off the user-interface thread
// (ThumbnailService); the control paints a light placeholder until its picture arrives,
// then the picture scaled to its rectangle, and a new picture whenever the page or a file
// it uses changes on disk.
//
// Host properties are the plain QWidget ones: Left/Top/Width/Height are geometry() (the
// window converts twips), Visible is setVisible(), the tool tip is setToolTip(). A new
// control is 2400 x 3200 twips (160 x 213 pixels at 96 dpi).
//
// Destroying a control is always safe, also while its picture is being rendered: its
// request is withdrawn and a picture that finishes later goes to the caches only. Hold
// controls in QPointer so that destroying one twice is a no-op.
//
// Drag mode: isDragSource() is the control's "automatic drag mode" property, copied with
// the template. The hosting window honours it (a press starts a drag at once, a release
// over a thumbnail is a drop on that one); the control itself runs no drag.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace qb {

class ThumbnailService;

class WebThumbCtl : public QWidget {
    Q_OBJECT
public:
    // service may be null: the control then only ever shows its placeholder.
    explicit WebThumbCtl(ThumbnailService* service, QWidget* parent = nullptr);
    ~WebThumbCtl() override;

    // A new instance like `tmpl`: same geometry, tool tip, service and drag mode, hidden,
    // no path. The parent is `parent`, or tmpl's parent when none is given.
    static WebThumbCtl* createFrom(const WebThumbCtl& tmpl, QWidget* parent = nullptr);

    // The property with dispatch identifier 1: the full path of the HTML file (a Windows
    // path, resolved through the service's drive map, or a host path). Setting it starts
    // the rendering; reading it gives the text back as it was set. An empty path, or one
    // that does not map to a host file, leaves the placeholder.
    void setProperty1(const QString& path);
    QString property1() const { return m_path; }
    // The host file behind property1(); empty when there is none.
    QString hostPath() const { return m_host; }
    ThumbnailService* service() const;

    // Automatic drag mode: a press with the primary button starts a drag at once.
    void setDragSource(bool on) { m_dragSource = on; }
    bool isDragSource() const { return m_dragSource; }

    bool hasPicture() const { return !m_picture.isNull(); }
    QImage picture() const { return m_picture; }
    // Why the picture is a plain miniature naming the file instead of the page (the page
    // could not be drawn); empty otherwise.
    QString failure() const;

    // Where this control's render stands in the queue: 0 when it lies in the visible part
    // of its parent, growing with the distance from it, much larger while hidden.
    int renderPriority() const;

    // 2400 x 3200 twips in pixels at the logical dpi of `context` (the primary screen when null).
    static QSize defaultSize(const QWidget* context = nullptr);

    void setVisible(bool visible) override;

signals:
    void pictureReady();

protected:
    void paintEvent(QPaintEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QSize pictureSize() const;
    void subscribe();
    void unsubscribe();
    void setPicture(const QImage& image);
    void updatePriority();

    QPointer<ThumbnailService> m_service;
    QString m_path;
    QString m_host;
    QImage m_picture;
    bool m_dragSource = false;
    quint64 m_ticket = 0;
    QSize m_requested;
    int m_priority = 0;
};

} // namespace qb
