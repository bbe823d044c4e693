#pragma once
// Automatic drag mode: a press of the primary button on a source starts a drag at once; an
// outline of the source follows the pointer; releasing the button over a target raises
// DragDrop with that target's index. Releasing anywhere else ends the drag and nothing more.
// A plain click on a widget that is both source and target is a drop on itself.
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

namespace qb {

class AutoDrag : public QObject {
    Q_OBJECT
public:
    explicit AutoDrag(QObject* parent = nullptr);
    ~AutoDrag() override;

    void addSource(QWidget* w);
    void addTarget(QWidget* w, int index);
    void remove(QWidget* w);

    bool dragging() const { return !m_source.isNull(); }
    // The outline while a drag runs (a frame the size of the source), else null.
    QWidget* outline() const;

signals:
    void DragDrop(QWidget* source, int targetIndex);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void begin(QWidget* source, const QPoint& localPos, const QPoint& globalPos);
    void follow(const QPoint& globalPos);
    void finish(const QPoint& globalPos);
    void cancel();
    QWidget* targetAt(const QPoint& globalPos) const;

    QHash<QObject*, int> m_targets;
    QHash<QObject*, bool> m_sources;
    QPointer<QWidget> m_source;
    QPoint m_grab; // where in the source the button went down
    class Outline;
    Outline* m_outline = nullptr;
};

} // namespace qb
