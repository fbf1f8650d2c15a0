#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The arithmetic of the live windows' layouts, apart from any widget so that it can be checked for
// every screen. Divisions are done in double precision and truncated toward zero, as the panes'
// 4:3 shapes need.

// The three-pane window (live mode 4): the courseware pane on the left, the teacher's camera at the
// top of the right column and the class page below it, link-mic cells in a row.
struct ThreeSplitGeometry
{
    enum class Rule
    {
        Narrow, // ratio below 1.78: full width, black bands above and below
        Wide,   // ratio above 1.79: full height, black margins left and right
        Exact   // in between: full width and height
    };
    Rule rule = Rule::Narrow;
    int pptWidth = 0;
    int pptHeight = 0;
    int teacherWidth = 0;
    int teacherHeight = 0;
    // The class page inside the background widget.
    QRect page;
    // The fixed size of the background widget; 0 for a dimension the layout decides.
    int backgroundWidth = 0;
    int backgroundHeight = 0;
    QSize cell;
};
ThreeSplitGeometry threeSplitGeometry(int screenWidth, int screenHeight);

// The two-pane window (live mode 5): the camera pane on the left, the class page on the right,
// link-mic cells in a column over the left edge.
struct TwoSplitGeometry
{
    int videoWidth = 0;
    QRect page;
    QSize cell;
};
TwoSplitGeometry twoSplitGeometry(int screenWidth, int screenHeight, int desktopHeight);

// Whether a mouse move at pos (in the coordinates of the widget it happened over) calls the bars
// in: near the top of the desktop, or near its bottom left where the tool bar's controls are.
bool liveBarsWanted(const QPoint &pos, int desktopHeight, int screenHeight);

// Where the lower-hand and hang-up buttons stand: at the bottom right corner of the courseware
// pane, 60 pixels above its bottom edge, on a panel of panelHeight.
QPoint linkButtonPosition(int desktopWidth, int pptWidth, int teacherWidth, int pptHeight, int panelHeight,
                          const QSize &button);
