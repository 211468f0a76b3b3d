// The wall designer: a window of its own on TV's listed controllers. The
// operator sets the wall's size and its screens' sizes in millimetres,
// places every controller's outputs on the screens (dragged, or from the
// keyboard), and sends the layout, with the bezel figures worked out from
// the frames, to every controller side by side. What it designs is the wall
// file's "wall" object and layout section, so `tessellan restore --only
// layout` sends what the designer sends.
#pragma once

#include <QAbstractButton>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "link_set.h"
#include "wall_file.h"

class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace tv {

class Messages;
class WallDesigner;

// One output of a listed controller: what a chip stands for.
struct OutputRef {
    int controller = -1; // the link set's index
    int output = 0; // 1..4 = Out A..Out D
    bool valid() const { return controller >= 0 && output >= 1 && output <= 4; }
    bool operator==(const OutputRef &) const = default;
};

// The bezel correction of one screen as the designer works it out: pixels
// across a seam = the output's pixels across the active area x the two
// frames meeting there / the active size, rounded and held to 0..255.
struct BezelFigures {
    double hExact = 0, vExact = 0; // before rounding
    int h = 0, v = 0; // rounded, 0..255
    int pixelsAcross = 0, pixelsUp = 0; // the output's pixels along the wall's width and height
    double widthMm = 0, heightMm = 0; // the active area as mounted
    double seamHMm = 0, seamVMm = 0; // left + right and top + bottom frames as mounted
};

// `screen` gives the screen's own sizes, as it stands in landscape;
// portrait turns it a quarter, so its width and height (and frames) swap on
// the wall and the output's lines run across it. None without pixels or
// without an active area.
std::optional<BezelFigures> bezelFigures(const ScreenSize &screen, QSize outputPixels);

// A screen of the designer's wall: a button whose description says where
// it stands and whose name says what it holds.
class DesignerScreen : public QAbstractButton {
    Q_OBJECT
public:
    DesignerScreen(WallDesigner &designer, int position, QWidget *parent);

    int position() const { return m_position; }
    QPoint cell() const { return m_cell; }
    void setHeld(OutputRef held, const QString &controller, const QString &unit);
    OutputRef held() const { return m_held; }
    void setDropTarget(bool on);
    // Frame widths in pixels as drawn: left, top, right, bottom.
    void setFrames(const QMargins &frames);
    QRect activeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    WallDesigner &m_designer;
    int m_position;
    QPoint m_cell;
    OutputRef m_held;
    QString m_controller, m_unit;
    QMargins m_frames;
    bool m_dropTarget = false;
    QPoint m_pressAt;
    bool m_dragging = false;
};

// One output of a controller, placed by dragging it onto a screen or by
// picking it (click, Space or Enter) and choosing a screen.
class DesignerChip : public QPushButton {
    Q_OBJECT
public:
    DesignerChip(WallDesigner &designer, OutputRef output, const QString &controller, QWidget *parent);

    OutputRef output() const { return m_output; }
    // Where it stands now (column and row from 1; null: not placed).
    void showPlace(QPoint cell);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WallDesigner &m_designer;
    OutputRef m_output;
    QPoint m_pressAt;
    bool m_dragging = false;
};

// The screens laid out to scale in whatever room the window gives them.
class DesignerWall : public QWidget {
    Q_OBJECT
public:
    explicit DesignerWall(QWidget *parent = nullptr);
    void setScreens(const std::vector<DesignerScreen *> *screens, int columns, int rows, const ScreenSize &size);
    void relayout();
    QSize sizeHint() const override { return { 560, 420 }; }
    QSize minimumSizeHint() const override { return { 240, 160 }; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const std::vector<DesignerScreen *> *m_screens = nullptr;
    int m_columns = 1, m_rows = 1;
    ScreenSize m_size;
};

class WallDesigner : public QWidget {
    Q_OBJECT
public:
    WallDesigner(LinkSet &links, Messages &messages, QWidget *parent = nullptr);
    ~WallDesigner() override;

    // Asks which file Open reads (`save` false) or Save as... writes; empty:
    // the operator cancelled. By default a file dialog; tests give the path.
    using AskPath = std::function<QString(QWidget *parent, bool save, const QString &suggested)>;
    void setAskPath(AskPath ask) { m_askPath = std::move(ask); }

    // The wall. Screen p is the one WallPicture::cellOf(p, columns) gives.
    int columns() const { return m_design.columns; }
    int rows() const { return m_design.rows; }
    int screenCount() const { return columns() * rows(); }
    const WallDesign &design() const { return m_design; }
    // Through the boxes, as the operator sets them. A smaller wall returns
    // the outputs that fall outside it to their controllers.
    void setWallSize(int columns, int rows);
    void setScreenSize(const ScreenSize &size);

    // What screen `position` (1..screenCount) holds; not valid: empty.
    OutputRef at(int position) const;
    // Where `output` stands (0: not placed).
    int positionOf(OutputRef output) const;
    // `output` onto screen `position`; what stood there goes where `output`
    // came from (back to its controller when it was not placed).
    void place(OutputRef output, int position);
    void unplace(OutputRef output);
    void fillInOrder();
    QList<int> emptyScreens() const;
    QList<OutputRef> unplacedOutputs() const;
    // "02:5A:52:4E:00:03 Out B": the controller as the link set names it.
    QString outputName(OutputRef output) const;

    // The keyboard's pick: the chip chosen to go on a screen next.
    OutputRef picked() const { return m_picked; }
    void pick(OutputRef output);
    void cancelPick();
    // The screen under the keyboard (1..screenCount).
    int keyboardScreen() const { return m_cursor; }

    // What each output's bezel boxes hold now (-1: not known), H of Out
    // A..D then V, as Send writes them.
    std::array<int, 8> bezelValues(int controller) const;
    // The figures worked out for a controller, from the screen and its
    // output pixels (none while its pixels are not known).
    std::optional<BezelFigures> figures(int controller) const;

    // What the designer knows as the wall file's wall and layout: every
    // listed controller with a MAC, and the layout of its placed outputs.
    WallFile wallFile() const;
    // Open, Save: the file named; false (and the operator told) on failure.
    bool openFile(const QString &path);
    bool saveFile(const QString &path);
    QString filePath() const { return m_filePath; }

    // What Send writes to one controller: the restore of its layout section
    // (the probe, then SMNC and SCO per placed output, Out A..Out D) and,
    // when the pixels box is ticked, the eight bezel values.
    Plan sendPlan(int controller) const;
    bool sending() const { return m_sendBatch != 0; }
    // The controllers the last send did not reach.
    QList<int> failed() const { return m_failed; }

    // The open, save, fill and send buttons' work.
    void open();
    void save();
    void saveAs();
    void send();
    void sendAgain();

    DesignerScreen *screen(int position) const;
    DesignerChip *chip(OutputRef output) const;
    QSpinBox *bezelBox(OutputRef output, bool vertical) const;
    QSpinBox *pixelsBox(int controller, bool height) const;
    QLabel *stateLabel(int controller) const;
    QLabel *formulaLabel(int controller) const;
    QProgressBar *progressBar(int controller) const;

    QPushButton *btn_designer_open;
    QPushButton *btn_designer_save;
    QPushButton *btn_designer_save_as;
    QSpinBox *txt_wall_columns;
    QSpinBox *txt_wall_rows;
    QPushButton *btn_designer_fill;
    QDoubleSpinBox *txt_screen_width;
    QDoubleSpinBox *txt_screen_height;
    QDoubleSpinBox *txt_frame_left;
    QDoubleSpinBox *txt_frame_right;
    QDoubleSpinBox *txt_frame_top;
    QDoubleSpinBox *txt_frame_bottom;
    QRadioButton *opt_mount[2]; // 0 landscape, 1 portrait
    DesignerWall *wall;
    QLabel *lbl_designer_problems;
    QCheckBox *chk_bezel_pixels;
    QLabel *lbl_designer_summary;
    QPushButton *btn_designer_send;
    QPushButton *btn_designer_retry;

signals:
    // The read of unit numbers and resolutions has ended on every
    // controller it went to.
    void readFinished();
    // A send has ended on every controller; `results` by controller index
    // (a controller that was not connected: Lost).
    void sendFinished(const QMap<int, tv::JobResult> &results);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class DesignerScreen;
    friend class DesignerChip;

    struct Panel {
        QWidget *box = nullptr;
        QLabel *title = nullptr;
        QLabel *state = nullptr;
        QProgressBar *progress = nullptr;
        QSpinBox *pixels[2] {}; // width, height
        std::array<DesignerChip *, 4> chips {};
        std::array<QSpinBox *, 4> bezelH {}, bezelV {};
        QLabel *formula = nullptr;
        std::array<int, 4> position {}; // 0: not placed
        QString name; // MAC, or the address where no search named it
        QString readResult, sendResult; // what the last read and send came to, when worth saying
        bool reading = false;
    };

    void buildControllers();
    void rebuildScreens();
    void showWall();
    void showProblems();
    void showController(int controller);
    void recompute(int controller);
    void panelChanged();
    void readControllers(const QList<int> &indexes);
    void readEnded(int controller, const JobResult &result);
    void startSend(const QList<int> &targets);
    void sendEnded(const QMap<int, JobResult> &results);
    void controllerSent(int controller, const JobResult &result);
    void screenSizeTyped();
    void wallSizeTyped();
    bool checkBeforeSend(const QList<int> &targets);
    QString unitText(int controller) const;
    static QString failure(const JobResult &result);

    // Keyboard and drag, from the screens and chips.
    void moveCursor(int dx, int dy);
    void moveKeyboardTo(int position, bool focus);
    void activateScreen(int position);
    void beginDrag(OutputRef output);
    void dragTo(QPoint globalPos);
    void dropAt(QPoint globalPos);
    int screenAt(QPoint globalPos) const;

    LinkSet &m_links;
    Messages &m_messages;
    AskPath m_askPath;
    WallDesign m_design;
    std::vector<Panel> m_panels;
    std::vector<DesignerScreen *> m_screens; // position - 1
    QVBoxLayout *m_panelLayout = nullptr;
    QScrollArea *m_panelArea = nullptr;
    OutputRef m_picked;
    OutputRef m_dragged;
    int m_dropTarget = 0;
    int m_cursor = 1;
    QString m_filePath;
    QSet<LinkSet::BatchId> m_readBatches;
    LinkSet::BatchId m_sendBatch = 0;
    QMap<int, JobResult> m_notSent; // not connected when the send began
    QList<int> m_failed;
    int m_screenColumns = 0; // the columns the screens were made for
    bool m_quiet = false; // the boxes are being filled by the designer itself
};

} // namespace tv
