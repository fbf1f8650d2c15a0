/*
 * Computes the pane, page and cell sizes of both live layouts, plus two helper positions, from
 * plain screen numbers and without any widget. The three-pane rule is chosen by comparing the
 * screen's ratio, rounded to float, with 1.78 and 1.79. Each size is derived in double precision
 * and cut by trunc. The two-pane cell follows the whole desktop's height, not the screen's.
 */
#include "livegeometry.h"

#include <algorithm>

namespace {

int trunc(double value)
{
    return static_cast<int>(value);
}

// The screen's ratio as the layouts compare it: stored in single precision.
float ratioOf(int width, int height)
{
    // A zero or negative height gives ratio 0, which takes the Narrow rule.
    return height > 0 ? static_cast<float>(double(width) / height) : 0.0f;
}

} // namespace

ThreeSplitGeometry threeSplitGeometry(int w, int h)
{
    ThreeSplitGeometry g;
    const double r = ratioOf(w, h);
    // The float rounding matters near the limits: 1920x1080 gives about 1.7778, which is below
    // 1.78. So a 16:9 screen takes the Narrow rule, with a 1440x1080 pane and a teacher column 480
    // wide.
    if (r < 1.78) {
        g.rule = ThreeSplitGeometry::Rule::Narrow;
        g.pptWidth = trunc(w / 4.0 * 3);
        // On screens just narrower than 16:9 the 4:3 pane would be a pixel taller than the screen.
        g.pptHeight = std::min(trunc(g.pptWidth / 4.0 * 3), h);
        g.teacherWidth = w - g.pptWidth;
        g.backgroundHeight = g.pptHeight;
    } else if (r > 1.79) {
        g.rule = ThreeSplitGeometry::Rule::Wide;
        // E.g. 2560x1080 gives a 1440x1080 pane, a teacher column 480 wide and a background 1920
        // wide.
        g.pptWidth = trunc(h / 3.0 * 4);
        g.pptHeight = h;
        g.teacherWidth = trunc(g.pptWidth / 3.0);
        g.backgroundWidth = g.pptWidth + g.teacherWidth;
    } else {
        g.rule = ThreeSplitGeometry::Rule::Exact;
        g.pptWidth = trunc(h / 3.0 * 4);
        g.pptHeight = h;
        g.teacherWidth = w - g.pptWidth;
    }
    // E.g. a teacher column 480 wide is 360 high, which leaves the page 480x720 at (1440, 360) on
    // a 1080-high pane.
    g.teacherHeight = trunc(g.teacherWidth / 4.0 * 3);
    g.page = QRect(g.pptWidth, g.teacherHeight, g.teacherWidth, g.pptHeight - g.teacherHeight);
    const int cellWidth = trunc(g.pptWidth / 4.0);
    // Cells are a quarter of the pane's width, at 4:3: a pane 1440 wide gives 360x270 cells.
    g.cell = QSize(cellWidth, trunc(cellWidth / 4.0 * 3));
    return g;
}

TwoSplitGeometry twoSplitGeometry(int w, int h, int desktopHeight)
{
    TwoSplitGeometry g;
    const double r = ratioOf(w, h);
    g.videoWidth = r < 1.78 ? trunc(w / 4.0 * 3) : trunc(h / 3.0 * 4);
    g.page = QRect(g.videoWidth, 0, w - g.videoWidth, h);
    // Cells are a quarter of the desktop's height, at 4:3: a desktop 1080 high gives 360x270
    // cells.
    const int cellHeight = trunc(desktopHeight / 4.0);
    g.cell = QSize(trunc(cellHeight / 3.0 * 4), cellHeight);
    return g;
}

bool liveBarsWanted(const QPoint &pos, int desktopHeight, int screenHeight)
{
    const double y = pos.y();
    const double d = desktopHeight;
    // E.g. with desktop and screen both 1080 high, the bars are wanted above y 270, or below y 810
    // left of x 1240.
    return y < 0.25 * d || (y > d - 0.25 * d && pos.x() < screenHeight / 3.0 * 4 - 200);
}

QPoint linkButtonPosition(int desktopWidth, int pptWidth, int teacherWidth, int pptHeight, int panelHeight,
                          const QSize &button)
{
    // side is the total width of the margins beside the panes, so half of it is the left margin.
    // The x value then puts the button's right edge on the courseware pane's right edge, and
    // (panelHeight + pptHeight) / 2 is the bottom of a pane centred vertically on the panel. E.g.
    // desktop 2560, panes 1440 and 480, pptHeight and panel 1080, and a 120x40 button give (1640,
    // 980).
    const int side = desktopWidth - pptWidth - teacherWidth;
    return QPoint(trunc(side * 0.5 + pptWidth - button.width()),
                  trunc((panelHeight + pptHeight) * 0.5 - button.height() - 60));
}
