// Draws the splash picture: a violet arrow pointing right on light blue, 266 x 144 pixels,
// 24 bits per pixel. The splash window cuts away every pixel of the light blue, so the
// arrow's outline is drawn row by row without smoothing: a blended edge pixel would show
// as a pale fringe around the cut window. Only the lettering inside the arrow is smoothed.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWidth = 266, kHeight = 144;
const QColor kBackground(211, 234, 253); // cut away by the splash window
constexpr double kMiddle = 72.0;         // the arrow's axis, between rows 71 and 72
constexpr int kHeadTop = 9, kHeadBottom = 134, kHeadBack = 150, kTip = 254;
constexpr int kShaftTop = 42, kShaftBottom = 101, kShaftBack = 12;

// The arrow's pixels of row y: [left, right), empty when left == right.
std::pair<int, int> span(int y)
{
    if (y < kHeadTop || y > kHeadBottom)
        return {0, 0};
    const double d = std::abs(y + 0.5 - kMiddle);
    const double reach = (kMiddle - kHeadTop - 0.5) - d; // 0 at the head's corners
    const int right = kHeadBack + 1 + int(std::lround(reach * (kTip - kHeadBack - 1) / (kMiddle - kHeadTop - 0.5)));
    const int left = (y >= kShaftTop && y <= kShaftBottom) ? kShaftBack : kHeadBack;
    return {left, right};
}

bool inside(int x, int y)
{
    if (y < 0 || y >= kHeight)
        return false;
    const auto [l, r] = span(y);
    return x >= l && x < r;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed
    QGuiApplication app(argc, argv);          // fonts for the lettering

    QImage img(kWidth, kHeight, QImage::Format_RGB888);
    img.fill(kBackground);
    const QColor top(150, 118, 214), bottom(74, 44, 140), edge(46, 26, 96);
    for (int y = 0; y < kHeight; ++y) {
        const auto [l, r] = span(y);
        for (int x = l; x < r; ++x) {
            // A two-pixel dark rim wherever the outside is near; a soft light from above.
            bool rim = false;
            for (int dy = -2; dy <= 2 && !rim; ++dy)
                for (int dx = -2; dx <= 2 && !rim; ++dx)
                    rim = !inside(x + dx, y + dy);
            const double t = double(y - kHeadTop) / (kHeadBottom - kHeadTop);
            img.setPixelColor(x, y, rim ? edge : mix(top, bottom, t));
        }
    }

    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(255, 250, 240));
    p.drawText(QRect(kShaftBack + 8, kShaftTop, 200, kShaftBottom - kShaftTop + 1), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Quillbrook"));
    p.end();

    if (!img.save(QString::fromLocal8Bit(argv[1]), "BMP")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
