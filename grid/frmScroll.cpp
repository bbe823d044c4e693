#include "grid/frmScroll.h"
#include "grid/LargerView.h"
#include "grid/StationeryModel.h"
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
constexpr int kColumns = 3;
constexpr int kSmallStepAdding = 10;  // steps while thumbnails are being added...
constexpr int kStep = 150;            // ...and once the grid is laid out
constexpr int kMarkWidth = 3;         // pixels: the frames fit in the 100-twip gap
constexpr int kMarkOutside = 3;
constexpr int kSliceBatch = 1024;     // names appended to the model at a time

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

    m_model = new StationeryModel(this);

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
        if (const int k = itemOf(m_resting.data()))
            showLargerView(k);
    });

    m_drag = new AutoDrag(this);
    connect(m_drag, &AutoDrag::DragDrop, this, [this](QWidget*, int target) {
        if (target >= 0 && std::size_t(target) < m_thumbs.size())
            onDrop(itemOf(m_thumbs[std::size_t(target)]));
    });
    attachGridAccessibility(this);
}

frmScroll::~frmScroll() { removeThumbs(); }

int frmScroll::thumbCount() const { return m_model->count(); }

void frmScroll::showLargerView(int k)
{
    const WebThumbCtl* t = k ? WebThumbCtl1(k) : nullptr;
    if (!t || !isVisible())
        return;
    if (!m_larger)
        m_larger = std::make_unique<LargerView>(m_service);
    const QPoint at = t->mapToGlobal(QPoint(0, 0));
    m_larger->showPage(m_model->page(k - 1), m_model->name(k - 1), this, at.y(), at.x() + t->width() / 2);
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
    if (k < m_liveFrom || k >= m_liveFrom + liveThumbs())
        return nullptr;
    return m_live[std::size_t(k - m_liveFrom)];
}

int frmScroll::itemOf(const QObject* thumb) const
{
    for (std::size_t i = 0; thumb && i < m_live.size(); ++i)
        if (m_live[i] == thumb)
            return m_liveFrom + int(i);
    return 0;
}

QRectF frmScroll::thumbPlace(int k) const
{
    const double W = twips::width(m_template), H = twips::height(m_template);
    return QRectF((W + kMargin) * ((k - 1) % kColumns) + kMargin - intPrevHScroll,
                  (H + kMargin) * double((k - 1) / kColumns) + kMargin - intPrevVScroll, W, H);
}

QRect frmScroll::itemRect(int k) const
{
    // Rounded as the controls' own pixel geometry is.
    const QRectF r = thumbPlace(k);
    return QRect(twips::toPixelsX(this, r.left()), twips::toPixelsY(this, r.top()), twips::toPixelsX(this, r.width()),
                 twips::toPixelsY(this, r.height()));
}

QList<QWidget*> frmScroll::scrollBars() const { return {m_vscroll, m_hscroll}; }

void frmScroll::Init()
{
    m_pointerAt = QCursor::pos();
    RestoreFormPlacement(m_settings, *this);
    DoEvents();
    removeThumbs();
    resetScrolling();
    m_emptyNote->hide();
    // Asked once per folder: each slice compares only its own files with it.
    m_currentPath = m_current ? m_current() : QString();
}

void frmScroll::AddThumbs(const QString& path, const QStringList& files)
{
    m_emptyNote->setVisible(files.isEmpty());
    if (thumbCount() == 0)
        m_model->reset(path, hostFolder(path));
    m_queue = files;
    // The first slice holds what the window shows at once, and no less than a folder of the
    // grid's designed size (nine rows), which therefore opens whole as before.
    const double row = twips::height(m_template) + kMargin;
    const int inView = kColumns * (int(std::ceil(std::max(ScaleHeight(), kClientHeight) / row)) + 1);
    m_queued = std::min<qsizetype>(m_queue.size(), std::max(inView, kAtOnce));
    const int from = thumbCount();
    m_model->append(m_queue.mid(0, m_queued));
    added(from);
    setScrollRanges(kSmallStepAdding);
    placeThumbs();
    if (m_queued < m_queue.size())
        m_sliceTimer->start();
    else
        dropQueue();
}

QString frmScroll::hostFolder(const QString& folder) const
{
    const auto host = m_service ? m_service->resolve(folder) : std::nullopt;
    return host ? *host : QString();
}

void frmScroll::dropQueue()
{
    m_sliceTimer->stop();
    m_queue = QStringList();
    m_queued = 0;
}

void frmScroll::addSlice()
{
    QElapsedTimer clock;
    clock.start();
    const int from = thumbCount();
    // Names only: the controls are those of the rows in view, whatever the folder's size.
    while (m_queued < m_queue.size() && clock.elapsed() < kSliceMs) {
        const qsizetype n = std::min<qsizetype>(kSliceBatch, m_queue.size() - m_queued);
        m_model->append(m_queue.mid(m_queued, n));
        m_queued += n;
    }
    added(from);
    layOutBars(kStep);
    placeThumbs();
    if (m_queued < m_queue.size())
        m_sliceTimer->start();
    else
        dropQueue();
}

void frmScroll::added(int from)
{
    const int k = thumbCount();
    const double W = twips::width(m_template), H = twips::height(m_template);
    intFullHeight = k ? whole((H + kMargin) * double((k + kColumns - 1) / kColumns) + kMargin) : 0;
    intFullWidth = k ? whole(kColumns * (W + kMargin) + kMargin) : 0;
    // Only the new files can be the current stationery: the search never goes over the
    // files added before.
    if (m_currentK == 0 && !m_currentPath.isEmpty())
        if (const int row = m_model->find(m_currentPath, from); row >= 0)
            markCurrent(row + 1);
}

void frmScroll::removeThumbs()
{
    ++m_generation;
    dropQueue();
    hideLargerView();
    m_resting = nullptr;
    m_selected = 0;
    m_currentK = 0;
    m_selectionMark->hide();
    m_currentMark->hide();
    for (WebThumbCtl* t : m_live)
        releaseThumb(t);
    m_live.clear();
    m_liveFrom = 1;
    m_model->reset(QString());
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
    twips::move(m_emptyNote, kMargin * 2, kMargin * 2);
}

void frmScroll::AddThumb(const QString& path, const QString& file)
{
    if (thumbCount() == 0)
        m_model->reset(path, hostFolder(path));
    const int from = thumbCount();
    m_model->append({file});
    added(from);
    setScrollRanges(kSmallStepAdding);
    placeThumbs();
}

WebThumbCtl* frmScroll::spareThumb()
{
    if (!m_spare.empty()) {
        WebThumbCtl* t = m_spare.back();
        m_spare.pop_back();
        return t;
    }
    WebThumbCtl* t = WebThumbCtl::createFrom(*m_template, this);
    t->setObjectName(QStringLiteral("WebThumbCtl1_%1").arg(m_thumbs.size() + 1));
    if (t->isDragSource())
        m_drag->addSource(t);
    m_drag->addTarget(t, int(m_thumbs.size()));
    t->installEventFilter(this); // the wheel, and the pointer resting for the larger view
    t->setMouseTracking(true);
    m_thumbs.push_back(t);
    return t;
}

// Back among the spare controls: hidden, its render request withdrawn, its picture let go.
void frmScroll::releaseThumb(WebThumbCtl* t)
{
    if (t == m_resting) {
        m_resting = nullptr;
        hideLargerView();
    }
    t->hide();
    t->setProperty1(QString());
    t->setToolTip(QString());
    m_spare.push_back(t);
}

void frmScroll::placeThumbs()
{
    const int count = thumbCount();
    const double rowH = twips::height(m_template) + kMargin;
    const double viewH = ScaleHeight();
    const int lastRowOfGrid = std::max(0, (count + kColumns - 1) / kColumns - 1);
    // Rows in view, then a screenful of rows on either side.
    const int firstRow = std::clamp(int(std::floor(intPrevVScroll / rowH)), 0, lastRowOfGrid);
    const int lastRow = std::clamp(int(std::ceil((intPrevVScroll + viewH - kMargin) / rowH)) - 1, firstRow, lastRowOfGrid);
    const int band = int(std::ceil(viewH / rowH));
    const int from = std::max(0, firstRow - band) * kColumns + 1;
    const int to = count ? std::min(count, (std::min(lastRowOfGrid, lastRow + band) + 1) * kColumns) + 1 : from;

    std::vector<WebThumbCtl*> live(std::size_t(to - from), nullptr);
    for (std::size_t i = 0; i < m_live.size(); ++i) {
        const int k = m_liveFrom + int(i);
        if (k >= from && k < to)
            live[std::size_t(k - from)] = m_live[i];
        else
            releaseThumb(m_live[i]);
    }
    m_live = std::move(live);
    m_liveFrom = from;

    // Placed and given their page in view order: the rows in view first, then those below,
    // then those above, so that renders are asked for in the order the user sees them.
    const auto place = [this](int k) {
        WebThumbCtl*& t = m_live[std::size_t(k - m_liveFrom)];
        const QRectF at = thumbPlace(k);
        if (t) {
            if (twips::geometry(t) != at)
                twips::setGeometry(t, at);
            return;
        }
        t = spareThumb();
        twips::setGeometry(t, at);
        t->setToolTip(m_model->name(k - 1));
        t->show();
        t->setProperty1(m_model->page(k - 1));
    };
    const int inViewTo = std::min(to, (lastRow + 1) * kColumns + 1);
    for (int k = firstRow * kColumns + 1; k < inViewTo; ++k)
        place(k);
    for (int k = inViewTo; k < to; ++k)
        place(k);
    for (int k = firstRow * kColumns; k >= from; --k)
        place(k);
    placeMark(m_currentMark, m_currentK);
    placeMark(m_selectionMark, m_selected);
}

void frmScroll::setScrollRanges(std::int32_t step)
{
    intDisplayHeight = whole(ScaleHeight());
    intDisplayWidth = whole(ScaleWidth());
    // A bar shows where the grid does not fit, and takes room from the other direction.
    const double barW = twips::width(m_vscroll), barH = twips::height(m_hscroll);
    bool needV = intFullHeight > intDisplayHeight;
    const bool needH = intFullWidth > intDisplayWidth - (needV ? barW : 0);
    needV = intFullHeight > intDisplayHeight - (needH ? barH : 0);
    // The grid's far edge, its margin included, meets the window's at the bar's end; a grid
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
    placeThumbs();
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
    const int row = m_currentPath.isEmpty() ? -1 : m_model->find(m_currentPath);
    markCurrent(row + 1);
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
    // Only around a miniature that has its control: the others are far out of view.
    if (k == 0 || !WebThumbCtl1(k)) {
        mark->hide();
        return;
    }
    // The current stationery's frame stands in the gap around the miniature, the selection's
    // just inside its edge, so that both show on the same miniature.
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    const int out = mark == m_currentMark ? kMarkOutside : 0;
    twips::setGeometry(mark, thumbPlace(k).adjusted(-out * tx, -out * ty, out * tx, out * ty));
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
    if (scroll)
        scrollIntoView(k);
    placeMark(m_selectionMark, k);
    announceGridSelection(this, k);
}

void frmScroll::scrollTo(int v)
{
    hideLargerView(); // it would stand beside a miniature that moved
    m_vscroll->setValue(std::clamp(v, std::min(m_vscroll->Min(), m_vscroll->Max()), std::max(m_vscroll->Min(), m_vscroll->Max())));
}

void frmScroll::scrollIntoView(int k)
{
    const QRectF at = thumbPlace(k);
    const double top = at.top() - kMargin;
    const double bottom = at.bottom() + kMargin;
    const double view = ScaleHeight() - (m_hscroll->isVisible() ? twips::height(m_hscroll) : 0);
    if (top < 0)
        scrollTo(m_vscroll->Value() + whole(top));
    else if (bottom > view)
        scrollTo(m_vscroll->Value() + whole(std::ceil(bottom - view)));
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
    const double d = double(std::int64_t(prev) - newVal);
    prev = newVal;
    // The miniatures are placed from the bars' values; the few other controls slide.
    for (QWidget* w : {static_cast<QWidget*>(m_template), static_cast<QWidget*>(m_emptyNote)}) {
        if (vertical)
            twips::setTop(w, twips::top(w) + d);
        else
            twips::setLeft(w, twips::left(w) + d);
    }
    placeThumbs();
}

void frmScroll::onDrop(int k)
{
    if (k < 1 || k > thumbCount() || !m_apply)
        return;
    const quint64 folder = m_generation;
    QPointer<frmScroll> self = this;
    m_apply(m_model->name(k - 1), m_model->path(k - 1));
    // The apply may run events (a message box, say) during which the folder changes.
    if (!self || folder != m_generation)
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
    // A closed window keeps no controls.
    for (WebThumbCtl* t : m_thumbs)
        delete t;
    m_thumbs.clear();
    m_spare.clear();
    e->accept();
    m_closed = testAttribute(Qt::WA_DeleteOnClose);
}

} // namespace qb
