// The wall designer: a window of its own on TV's listed controllers. It
// draws the wall that WallDesignModel (wall_design.h) holds and hands the
// operator's input to it: the wall's and screens' sizes typed, outputs
// placed by dragging or from the keyboard, pixels and figures typed. What
// the window keeps is its own: the chip picked and the screen under the
// keyboard, the drag, the file's name and its messages, the reads of unit
// numbers and resolutions, and the send (its batch, progress and results).
// The model's send plan is the restore of the file's layout section, so
// `tessellan restore --only layout` sends what the designer sends.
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

#include "display_models.h"
#include "link_set.h"
#include "wall_design.h"
#include "wall_file.h"
#include "wall_jobs.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTimer;
class QUndoStack;
class QVBoxLayout;

namespace tv {

class DesignerWall; // the screens laid out to scale
class Messages;
class WallDesigner;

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
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WallDesigner &m_designer;
    OutputRef m_output;
    QPoint m_pressAt;
    bool m_dragging = false;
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
    // Asks for a text (a display model's name); empty: the operator
    // cancelled. By default an input dialog; tests give the answer.
    using AskText
        = std::function<QString(QWidget *parent, const QString &title, const QString &label, const QString &suggested)>;
    void setAskText(AskText ask) { m_askText = std::move(ask); }

    // The wall it draws; every edit goes to it and comes back as `changed`.
    WallDesignModel &model() { return m_model; }
    const WallDesignModel &model() const { return m_model; }

    // The model's, for the window's callers. Screen p is the one
    // WallPicture::cellOf(p, columns) gives.
    int columns() const { return m_model.columns(); }
    int rows() const { return m_model.rows(); }
    int screenCount() const { return m_model.screenCount(); }
    const WallDesign &design() const { return m_model.design(); }
    // The operator's edits, each one step of the undo stack.
    void setWallSize(int columns, int rows);
    int positionOf(OutputRef output) const { return m_model.positionOf(output); }
    void place(OutputRef output, int position);
    void unplace(OutputRef output);
    QList<int> emptyScreens() const { return m_model.emptyScreens(); }
    QList<OutputRef> unplacedOutputs() const { return m_model.unplacedOutputs(); }
    std::array<int, 8> bezelValues(int controller) const { return m_model.bezelValues(controller); }
    WallFile wallFile() const { return m_model.toFile(); }
    Plan sendPlan(int controller) const { return m_model.sendPlan(controller); }
    // "02:5A:52:4E:00:03 Out B": the controller as the link set names it.
    QString outputName(OutputRef output) const;

    // The keyboard's pick: the chip chosen to go on a screen next.
    OutputRef picked() const { return m_picked; }
    void pick(OutputRef output);
    void cancelPick();
    // The screen under the keyboard (1..screenCount).
    int keyboardScreen() const { return m_cursor; }

    // Open, Save: the file named; false (and the operator told) on failure.
    bool openFile(const QString &path);
    bool saveFile(const QString &path);
    QString filePath() const { return m_filePath; }

    // Every edit of the design, undone and redone; clean: as last saved or
    // opened. Send is not an edit.
    QUndoStack *undoStack() const { return m_undo; }
    // Edits not saved (the title's mark).
    bool unsaved() const;
    // Where the design's unsaved edits are about to go (TV closing): asks,
    // true when they may go.
    bool confirmDiscard();

    // The display models: the list in `path` (by default the user's).
    void setDisplayModelsPath(const QString &path);
    const DisplayModels &displayModels() const { return m_displayModels; }
    // Sizes typed and shown in inches (false: millimetres); the design
    // holds millimetres either way.
    void setInches(bool on);
    bool inches() const { return m_inches; }
    void chooseDisplayModel(const QString &name);
    void saveAsDisplayModel();
    void renameDisplayModel();
    void deleteDisplayModel();

    // "SOSDI" to `controller` alone, and its chips and their screens marked
    // for a while.
    void identify(int controller);
    bool identifying(int controller) const;
    void setIdentifyMs(int ms) { m_identifyMs = ms; }
    QPushButton *identifyButton(int controller) const;

    bool sending() const { return m_sendBatch != 0; }
    // The controllers the last send did not reach.
    QList<int> failed() const { return m_failed; }

    // The open, save, fill and send buttons' work; Open over unsaved edits
    // asks first.
    void fillInOrder();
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
    QComboBox *cbo_display_model;
    QPushButton *btn_model_save;
    QPushButton *btn_model_rename;
    QPushButton *btn_model_delete;
    QComboBox *cbo_size_unit; // 0 mm, 1 in
    QPushButton *btn_designer_undo;
    QPushButton *btn_designer_redo;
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

    // A controller's widgets, and what its last read and send came to.
    struct Panel {
        QWidget *box = nullptr;
        QLabel *state = nullptr;
        QProgressBar *progress = nullptr;
        QSpinBox *pixels[2] {}; // width, height
        std::array<DesignerChip *, 4> chips {};
        std::array<QSpinBox *, 4> bezelH {}, bezelV {};
        QLabel *formula = nullptr;
        QPushButton *identify = nullptr;
        QTimer *identifyTimer = nullptr; // running: its chips are marked
        JobId identifyJob = 0;
        QString identifyResult; // an identify that did not go
        QString name; // MAC, or the address where no search named it
        QString readResult, sendResult; // what the last read and send came to, when worth saying
        bool reading = false;
    };

    QList<WallDesignModel::Listed> listedControllers() const;
    void buildPanels();
    void rebuildScreens();
    // The model drawn: boxes, screens, chips, figures, problems.
    void showModel();
    void showWall();
    void showProblems();
    void showController(int controller);
    void showFigures(int controller);
    void panelChanged();
    void readControllers(const QList<int> &indexes);
    void readEnded(int controller, const JobResult &result);
    void startSend(const QList<int> &targets);
    void sendEnded(const QMap<int, JobResult> &results);
    void controllerSent(int controller, const JobResult &result);
    // `field`: 0..5 the width, height, left, right, top, bottom box; -1 the mounting.
    void screenSizeTyped(int field);
    void wallSizeTyped();
    // `change` made to the model as one undo step named `text`; edits with
    // the same `merge` key follow on as one step (typing in one box).
    void edit(const QString &text, const std::function<void()> &change, const QString &merge = {});
    // A change from outside the operator's edits (a new list, a reported
    // resolution): the steps before it would put back what is no more.
    void outsideChange(const std::function<void()> &change);
    void markSaved();
    void showModified();
    void showDisplayModels();
    void showUnit();
    double shownSize(double mm) const;
    void unmarkIdentify(int controller);
    bool checkBeforeSend(const QList<int> &targets);
    QString unitText(int controller) const;
    static QString failure(const JobResult &result);
    // A send's failure as the restore outcome tells it.
    QString sendFailure(int controller, const JobResult &result) const;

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
    AskText m_askText;
    WallDesignModel m_model;
    QUndoStack *m_undo = nullptr;
    bool m_unsavedOutside = false; // unsaved edits whose steps were dropped
    int m_typing = 0; // the typing in a box under way, as a merge key
    DisplayModels m_displayModels;
    QString m_modelsError; // the list could not be read: it is not written
    bool m_inches = false;
    int m_identifyMs = 4000;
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
    RestoreJob m_sendJob; // what each was sent, and its outcome
    QList<int> m_failed;
    int m_screenColumns = 0, m_screenRows = 0; // the wall the screens were made for
    bool m_rebuild = true; // the panels are to be made again from the model
    bool m_quiet = false; // the boxes are being filled from the model
};

} // namespace tv
