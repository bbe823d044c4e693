#pragma once
// A live miniature of an HTML file. Rendering happens off the user-interface thread
// (ThumbnailService); the control paints a light placeholder until its picture arrives.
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

    // A new instance like `tmpl`: same size, hidden, same service, same drag mode.
    // The parent is `parent`, or tmpl's parent when none is given.
    static WebThumbCtl* createFrom(const WebThumbCtl& tmpl, QWidget* parent = nullptr);

    // The property with dispatch identifier 1: the full path of the HTML file (a Windows
    // path, resolved through the service's drive map, or a host path). Setting it starts
    // the rendering; reading it gives the text back as it was set.
    void setProperty1(const QString& path);
    QString property1() const { return m_path; }

    // Automatic drag mode: a press with the primary button starts a drag at once.
    void setDragSource(bool on) { m_dragSource = on; }
    bool isDragSource() const { return m_dragSource; }

    bool hasPicture() const { return !m_picture.isNull(); }
    QImage picture() const { return m_picture; }

signals:
    void pictureReady();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<ThumbnailService> m_service;
    QString m_path;
    QImage m_picture;
    bool m_dragSource = false;
};

} // namespace qb
