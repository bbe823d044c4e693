#include "grid/frmScroll.h"
#include "grid/GridAccessible.h"
#include "grid/LargerView.h"
#include "grid/mResize.h"
#include "platform/forms/AutoDrag.h"
#include "platform/forms/ScrollBar.h"
#include "platform/forms/Twips.h"
#include "miniatures/service/ThumbnailService.h"
#include "controls/webthumb/WebThumbCtl.h"
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

namespace {

constexpr double kMargin = 100;       // around the grid and between thumbnails, twips
constexpr int kSmallStepAdding = 10;  // steps while thumbnails are being added...
constexpr int kStep = 150;            // ...and once the grid is laid out
constexpr int kMarkWidth = 3;         // pixels: the frames fit in the 100-twip gap
constexpr int kMarkOutside = 3;

std::int32_t whole(double v)
{
    const double r = std::nearbyint(v);
    return std::int32_t(std::clamp(r, double(std::numeric_limits<std::int32_t>::min()),
                                   double(std::numeric_limits<std::int32_t>::max())));
}

// A frame drawn around a miniature, in the gap between miniatures: the keyboard's selection
// or the current stationery. It lets the pointer through to the miniature below. With a
// second colour the dashes are drawn over a solid line of it, so that the frame shows on a
// dark page as on a light one.
class FrameMark : public QWidget {
public:
    FrameMark(QColor colour, Qt::PenStyle style, QWidget* parent, QColor under = QColor())
        : QWidget(parent), m_colour(colour), m_under(under), m_style(style)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF r = QRectF(rect()).adjusted(kMarkWidth / 2.0, kMarkWidth / 2.0, -kMarkWidth / 2.0, -kMarkWidth / 2.0);
        if (m_under.isValid()) {
            p.setPen(QPen(m_under, kMarkWidth, Qt::SolidLine));
            p.drawRect(r);
        }
        p.setPen(QPen(m_colour, kMarkWidth, m_style));
        p.drawRect(r);
    }

private:
    QColor m_colour;
    QColor m_under;
    Qt::PenStyle m_style;
};

} // namespace

frmScroll::frmScroll(SettingsStore& settings, ThumbnailService* thumbnails, ApplyFn apply, QWidget* parent)
    : Form(QStringLiteral("frmScroll"), parent), m_settings(settings), m_service(thumbnails), m_apply(std::move(apply))
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Click to set as stationery"));
    // The names of the miniatures show also while another window (the folder list, say) is
    // active: resting the pointer must not need a click, which would apply a stationery.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(170, 170, 204)); // &H00CCAAAA&
    setPalette(pal);
    setClientSizeTwips(kClientWidth, kClientHeight);
    setFixedSize(size()); // a fixed border: the user cannot resize it

    m_template = new WebThumbCtl(m_service, this);
    m_template->setObjectName(QStringLiteral("WebThumbCtl1_0"));
    m_template->setDragSource(true); // automatic drag mode, which AutoDrag carries out
    twips::setGeometry(m_template, QRectF(kMargin, kMargin, 2400, 3200));
    m_template->hide();

    m_vscroll = new ScrollBar(Qt::Vertical, this);
    m_vscroll->setObjectName(QStringLiteral("VScroll1"));
    twips::setGeometry(m_vscroll, QRectF(5040, 0, 255, 4635));
    m_hscroll = new ScrollBar(Qt::Horizontal, this);
    m_hscroll->setObjectName(QStringLiteral("HScroll1"));
    twips::setGeometry(m_hscroll, QRectF(0, 4680, 5115, 255));
    for (ScrollBar* bar : {m_vscroll, m_hscroll}) {
        bar->setMin(0);
        bar->setMax(0);
        // The window keeps the keyboard focus; a bar never holds it.
        connect(bar, &ScrollBar::GotFocus, this, [this] { setFocus(Qt::OtherFocusReason); });
    }
    // Only a finished change moves the grid: nothing moves while the box is dragged.
    connect(m_vscroll, &ScrollBar::Change, this, [this] { ScrollForm(0, m_vscroll->Value()); });
    connect(m_hscroll, &ScrollBar::Change, this, [this] { ScrollForm(1, m_hscroll->Value()); });

    m_currentMark = new FrameMark(QColor(0x2e, 0x7d, 0x32), Qt::SolidLine, this);
    m_currentMark->setObjectName(QStringLiteral("currentMark"));
    m_selectionMark = new FrameMark(QColor(0x1a, 0x23, 0x7e), Qt::DashLine, this, Qt::white);
    m_selectionMark->setObjectName(QStringLiteral("selectionMark"));
    setFocusPolicy(Qt::StrongFocus);
    // The wheel over the bar moves it as over the grid, not by the bar's own step.
    m_vscroll->bar()->installEventFilter(this);

    // A folder without stationery would leave the window blank: it says so instead.
    m_emptyNote = new QLabel(QStringLiteral("This folder holds no .htm or .html file. Choose another folder in "
                                            "the main window."),
                             this);
    m_emptyNote->setObjectName(QStringLiteral("emptyNote"));
    m_emptyNote->setWordWrap(true);
    m_emptyNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    twips::setGeometry(m_emptyNote, QRectF(kMargin * 2, kMargin * 2, kClientWidth - 4 * kMargin, 1200));
    m_emptyNote->hide();

    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &frmScroll::addSlice);

    m_restTimer = new QTimer(this);
    m_restTimer->setSingleShot(true);
    m_restTimer->setInterval(kRestMs);
    connect(m_restTimer, &QTimer::timeout, this, [this] {
        for (int k = 1; k <= thumbCount(); ++k)
            if (m_resting && m_thumbs[std::size_t(k - 1)] == m_resting)
                showLargerView(k);
    });

    m_drag = new AutoDrag(this);
    connect(m_drag, &AutoDrag::DragDrop, this, [this](QWidget*, int k) { onDrop(k); });
    attachGridAccessibility(this);
}

frmScroll::~frmScroll() { removeThumbs(); }

void frmScroll::showLargerView(int k)
{
    const WebThumbCtl* t = k >= 1 && k <= thumbCount() ? m_thumbs[std::size_t(k - 1)].data() : nullptr;
    if (!t || !isVisible())
        return;
    if (!m_larger)
        m_larger = std::make_unique<LargerView>(m_service);
    const QPoint at = t->mapToGlobal(QPoint(0, 0));
    m_larger->showPage(t->property1(), t->toolTip(), this, at.y(), at.x() + t->width() / 2);
}

void frmScroll::hideLargerView()
{
    m_restTimer->stop();
    if (m_larger)
        m_larger->hide();
}

WebThumbCtl* frmScroll::WebThumbCtl1(int k) const
{
    if (k == 0)
        return m_template;
    if (k < 1 || k > thumbCount())
        return nullptr;
    return m_thumbs[std::size_t(k - 1)].data();
}

void frmScroll::Init()
{
    m_pointerAt = QCursor::pos();
    RestoreFormPlacement(m_settings, *this);
    DoEvents();
    removeThumbs();
    resetScrolling();
    m_emptyNote->hide();
    // Asked once per folder: the slices compare each new miniature with it.
    m_currentPath = m_current ? m_current() : QString();
}

void frmScroll::AddThumbs(const QString& path, const QStringList& files)
{
    m_emptyNote->setVisible(files.isEmpty());
    m_queue = files;
    m_queued = 0;
    m_queuePath = path;
    // The first slice holds what the window shows at once, and no less than a folder of the
    // grid's designed size (nine rows), which therefore opens whole as before.
    const double row = twips::height(m_template) + kMargin;
    const int inView = 3 * (int(std::ceil(std::max(ScaleHeight(), kClientHeight) / row)) + 1);
    while (m_queued < m_queue.size() && m_queued < std::max(inView, kAtOnce))
        AddThumb(m_queuePath, m_queue.at(m_queued++));
    if (m_queued < m_queue.size())
        m_sliceTimer->start();
}

void frmScroll::addSlice()
{
    QElapsedTimer clock;
    clock.start();
    while (m_queued < m_queue.size() && clock.elapsed() < kSliceMs)
        AddThumb(m_queuePath, m_queue.at(m_queued++));
    layOutBars(kStep);
    if (m_queued < m_queue.size())
        m_sliceTimer->start();
}

void frmScroll::removeThumbs()
{
    m_sliceTimer->stop();
    m_queue.clear();
    m_queued = 0;
    hideLargerView();
    m_resting = nullptr;
    m_selected = 0;
    m_currentK = 0;
    m_selectionMark->hide();
    m_currentMark->hide();
    // Passes over thumbnails that are gone already (with a closed window, say).
    for (const QPointer<WebThumbCtl>& t : m_thumbs)
        delete t.data();
    m_thumbs.clear();
}

// A new folder starts unscrolled, with bars and grid in step.
void frmScroll::resetScrolling()
{
    intFullHeight = 0;
    intFullWidth = 0;
    for (ScrollBar* bar : {m_vscroll, m_hscroll}) {
        bar->setValue(0); // raises Change, which slides whatever is left back into place
        bar->setMin(0);
        bar->setMax(0);
    }
    intPrevVScroll = 0;
    intPrevHScroll = 0;
    twips::move(m_template, kMargin, kMargin);
}

void frmScroll::AddThumb(const QString& path, const QString& file)
{
    const int k = thumbCount() + 1;
    WebThumbCtl* ctl = WebThumbCtl::createFrom(*m_template, this);
    ctl->setObjectName(QStringLiteral("WebThumbCtl1_%1").arg(k));
    m_thumbs.emplace_back(ctl);
    // The control renders off the user-interface thread, those nearest the visible part of
    // the window first, so a large folder shows its first screenful at once.
    ctl->setProperty1(path + file);

    const QRectF tmpl = twips::geometry(m_template);
    const double H = tmpl.height();
    const double W = tmpl.width();
    // Where the grid is now: the controls already placed have moved with the bars.
    twips::setGeometry(ctl, QRectF((W + kMargin) * ((k - 1) % 3) + kMargin - intPrevHScroll,
                                   (H + kMargin) * ((k - 1) / 3) + kMargin - intPrevVScroll, W, H));
    ctl->setToolTip(file);
    ctl->show();
    if (ctl->isDragSource())
        m_drag->addSource(ctl);
    m_drag->addTarget(ctl, k);
    ctl->installEventFilter(this); // the wheel, and the pointer resting for the larger view
    ctl->setMouseTracking(true);

    intFullHeight = whole((H + kMargin) * ((k + 2) / 3) + kMargin);
    intFullWidth = whole(3 * (W + kMargin) + kMargin);
    setScrollRanges(kSmallStepAdding);
    if (m_currentK == 0 && !m_currentPath.isEmpty() && ctl->property1().compare(m_currentPath, Qt::CaseInsensitive) == 0)
        markCurrent(k);
}

void frmScroll::setScrollRanges(std::int32_t step)
{
    intDisplayHeight = whole(ScaleHeight());
    intDisplayWidth = whole(ScaleWidth());
    // A bar shows where the grid does not fit, and takes room from the other direction.
    const double barW = twips::width(m_vscroll), barH = twips::height(m_hscroll);
    bool needV = intFullHeight > intDisplayHeight, needH = intFullWidth > intDisplayWidth;
    needH = intFullWidth > intDisplayWidth - (needV ? barW : 0);
    needV = intFullHeight > intDisplayHeight - (needH ? barH : 0);
    // The grid's far edge (its margin included) meets the window's at the bar's end; a grid
    // that fits has nowhere to go.
    const std::int32_t vRange = needV ? whole(std::ceil(intFullHeight - (intDisplayHeight - (needH ? barH : 0)))) : 0;
    const std::int32_t hRange = needH ? whole(std::ceil(intFullWidth - (intDisplayWidth - (needV ? barW : 0)))) : 0;
    for (auto [bar, range] : {std::pair{m_vscroll, vRange}, std::pair{m_hscroll, hRange}}) {
        bar->setMin(0);
        bar->setMax(range);
        bar->setSmallChange(step);
        bar->setLargeChange(bar->SmallChange());
    }
}

void frmScroll::ResizeIt()
{
    m_pointerAt = QCursor::pos();
    if (isMinimized())
        return;
    layOutBars(kStep);
    findCurrent();
}

void frmScroll::layOutBars(std::int32_t step)
{
    setScrollRanges(step);
    twips::setLeft(m_vscroll, ScaleWidth() - twips::width(m_vscroll));
    twips::setTop(m_hscroll, ScaleHeight() - twips::height(m_hscroll));
    m_vscroll->setVisible(m_vscroll->Max() > 0);
    m_hscroll->setVisible(m_hscroll->Max() > 0);
    twips::setHeight(m_vscroll, ScaleHeight() - (m_hscroll->isVisible() ? twips::height(m_hscroll) : 0));
    twips::setWidth(m_hscroll, ScaleWidth() - (m_vscroll->isVisible() ? twips::width(m_vscroll) : 0));
    // Thumbnails added later lie above the bars; the bars stay on top.
    m_vscroll->raise();
    m_hscroll->raise();
}

void frmScroll::findCurrent()
{
    m_currentPath = m_current ? m_current() : QString();
    m_currentK = 0;
    for (int k = 1; k <= thumbCount() && !m_currentPath.isEmpty(); ++k) {
        const WebThumbCtl* t = m_thumbs[std::size_t(k - 1)].data();
        if (t && t->property1().compare(m_currentPath, Qt::CaseInsensitive) == 0) {
            m_currentK = k;
            break;
        }
    }
    markCurrent(m_currentK);
}

void frmScroll::markCurrent(int k)
{
    m_currentK = k;
    placeMark(m_currentMark, m_currentK);
    // Selected, but the grid stays as laid out: the folder opens at its top.
    if (m_selected == 0 && m_currentK > 0)
        select(m_currentK, false);
}

void frmScroll::placeMark(QWidget* mark, int k)
{
    const WebThumbCtl* t = k >= 1 && k <= thumbCount() ? m_thumbs[std::size_t(k - 1)].data() : nullptr;
    if (!t) {
        mark->hide();
        return;
    }
    // Placed in twips like the miniatures, so that scrolling moves it with them.
    // The current stationery's frame stands in the gap around the miniature, the selection's
    // just inside its edge, so that both show on the same miniature.
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    const int out = mark == m_currentMark ? kMarkOutside : 0;
    twips::setGeometry(mark, twips::geometry(t).adjusted(-out * tx, -out * ty, out * tx, out * ty));
    mark->show();
    mark->raise();
    m_vscroll->raise();
    m_hscroll->raise();
}

void frmScroll::select(int k, bool scroll)
{
    if (k < 1 || k > thumbCount())
        return;
    m_selected = k;
    placeMark(m_selectionMark, k);
    if (scroll)
        scrollIntoView(k);
    announceGridSelection(this, k);
}

void frmScroll::scrollTo(int v)
{
    hideLargerView(); // it would stand beside a miniature that moved
    m_vscroll->setValue(std::clamp(v, std::min(m_vscroll->Min(), m_vscroll->Max()), std::max(m_vscroll->Min(), m_vscroll->Max())));
}

void frmScroll::scrollIntoView(int k)
{
    const WebThumbCtl* t = m_thumbs[std::size_t(k - 1)].data();
    if (!t)
        return;
    const double top = twips::top(t) - kMargin;
    const double bottom = twips::top(t) + twips::height(t) + kMargin;
    const double view = ScaleHeight() - (m_hscroll->isVisible() ? twips::height(m_hscroll) : 0);
    if (top < 0)
        scrollTo(m_vscroll->Value() + whole(top));
    else if (bottom > view)
        scrollTo(m_vscroll->Value() + whole(bottom - view));
}

void frmScroll::wheelEvent(QWheelEvent* e)
{
    // A third of a row per notch of the wheel (120 units; touchpads send less at a time).
    const double row = twips::height(m_template) + kMargin;
    scrollTo(m_vscroll->Value() - whole(e->angleDelta().y() / 120.0 * row / 3));
    e->accept();
}

bool frmScroll::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Wheel && (o == m_vscroll->bar() || qobject_cast<WebThumbCtl*>(o))) {
        wheelEvent(static_cast<QWheelEvent*>(e));
        return true;
    }
    // The pointer resting on a miniature: a move onto it starts the wait; leaving ends it.
    // Only a real move counts: a window that appears under a pointer that stays still, or a
    // miniature that slides under it, shows no larger view by itself (the pointer's place is
    // noted whenever the grid changes under it).
    if (auto* t = qobject_cast<WebThumbCtl*>(o)) {
        if (e->type() == QEvent::Enter) {
            const QPoint at = static_cast<QEnterEvent*>(e)->globalPosition().toPoint();
            if (at != m_pointerAt && !m_drag->dragging()) {
                m_resting = t;
                m_restTimer->start();
            }
            m_pointerAt = at;
        } else if (e->type() == QEvent::MouseMove && !m_drag->dragging()) {
            const QPoint at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            if (at != m_pointerAt && (m_resting != t || !(m_larger && m_larger->isVisible()))) {
                m_resting = t;
                m_restTimer->start();
            }
            m_pointerAt = at;
        } else if (e->type() == QEvent::Leave || e->type() == QEvent::MouseButtonPress) {
            m_resting = nullptr;
            hideLargerView();
        }
    }
    return Form::eventFilter(o, e);
}

void frmScroll::keyPressEvent(QKeyEvent* e)
{
    const int screenful = intDisplayHeight;
    switch (e->key()) {
    case Qt::Key_PageUp: scrollTo(m_vscroll->Value() - screenful); break;
    case Qt::Key_PageDown: scrollTo(m_vscroll->Value() + screenful); break;
    case Qt::Key_Home: scrollTo(m_vscroll->Min()); break;
    case Qt::Key_End: scrollTo(m_vscroll->Max()); break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (thumbCount() == 0)
            break;
        const int step = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : e->key() == Qt::Key_Up ? -3 : 3;
        const int from = m_selected ? m_selected : (m_currentK ? m_currentK : 1 - step);
        select(std::clamp(from + step, 1, thumbCount()));
        break;
    }
    case Qt::Key_F3: showLargerView(m_selected); break;
    case Qt::Key_Escape: hideLargerView(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_selected)
            onDrop(m_selected); // as a click on it does
        break;
    default: Form::keyPressEvent(e); return;
    }
    e->accept();
}

void frmScroll::resizeEvent(QResizeEvent* e)
{
    Form::resizeEvent(e);
    ResizeIt();
}

void frmScroll::ScrollForm(std::uint8_t direction, std::int32_t newVal)
{
    if (direction > 1)
        return;
    m_pointerAt = QCursor::pos();
    const bool vertical = direction == 0;
    std::int32_t& prev = vertical ? intPrevVScroll : intPrevHScroll;
    const std::int64_t d = std::int64_t(prev) - newVal;
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || qobject_cast<ScrollBar*>(w))
            continue;
        if (vertical)
            twips::setTop(w, twips::top(w) + double(d));
        else
            twips::setLeft(w, twips::left(w) + double(d));
    }
    prev = newVal;
}

void frmScroll::onDrop(int k)
{
    if (k < 1 || k > thumbCount())
        return;
    QPointer<WebThumbCtl> t = m_thumbs[std::size_t(k - 1)].data();
    if (!t || !m_apply)
        return;
    m_apply(t->toolTip(), t->property1());
    // The apply may run events (a message box, say) during which the folder changes.
    if (!t)
        return;
    m_selected = 0;
    findCurrent();
    if (m_selected == 0)
        select(k);
}

void frmScroll::closeEvent(QCloseEvent* e)
{
    hideLargerView();
    SaveFormPlacement(m_settings, *this);
    removeThumbs();
    resetScrolling();
    e->accept();
    m_closed = testAttribute(Qt::WA_DeleteOnClose);
}

} // namespace qb
