#include "wall_designer.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "messages.h"
#include "restore_outcome.h"
#include "ui.h"
#include "wall_picture.h"

namespace tv {

namespace {

constexpr int kListed = 12; // problems named before "and N more"

QString cellText(QPoint cell)
{
    return QStringLiteral("Column %1, row %2").arg(cell.x()).arg(cell.y());
}

// Millimetres as typed: no trailing zeros ("8.5", "1100").
QString mm(double v)
{
    QString s = QString::number(v, 'f', 2);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    return s;
}

QString listed(const QStringList &items)
{
    if (items.size() <= kListed)
        return items.join(QStringLiteral("; "));
    return items.mid(0, kListed).join(QStringLiteral("; "))
        + QStringLiteral(" and %1 more").arg(items.size() - kListed);
}

// `text` as it fits in `width`. A MAC that does not fit keeps its last
// whole octets, where the MACs of one wall differ.
QString fitted(const QString &text, const QFontMetrics &fm, int width, bool mac)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    if (mac) {
        const QStringList octets = text.split(QLatin1Char(':'));
        for (qsizetype keep = octets.size() - 1; keep >= 2; --keep) {
            const QString tail = QStringLiteral("\u2026") + octets.mid(octets.size() - keep).join(QLatin1Char(':'));
            if (fm.horizontalAdvance(tail) <= width)
                return tail;
        }
        return fm.elidedText(text, Qt::ElideLeft, width);
    }
    return fm.elidedText(text, Qt::ElideRight, width);
}

QString counted(qsizetype n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The mark of a controller being identified: apart from the pick's
// highlight and the focus ring, and seen on light and dark palettes.
const QColor kIdentifyColor(255, 140, 0);

// One edit of the design: the model before and after it. Edits of one box
// typed in a row (the same merge key) become one step.
class DesignEdit : public QUndoCommand {
public:
    DesignEdit(WallDesignModel &model, const QString &text, WallDesignModel::State before, WallDesignModel::State after,
        QString merge)
        : QUndoCommand(text)
        , m_model(model)
        , m_before(std::move(before))
        , m_after(std::move(after))
        , m_merge(std::move(merge))
    {
    }
    void undo() override { m_model.restore(m_before); }
    void redo() override { m_model.restore(m_after); }
    int id() const override { return m_merge.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *o = static_cast<const DesignEdit *>(other);
        if (o->m_merge != m_merge)
            return false;
        m_after = o->m_after;
        // Typed back to where it was: no step at all.
        setObsolete(m_after == m_before);
        return true;
    }

private:
    WallDesignModel &m_model;
    WallDesignModel::State m_before, m_after;
    QString m_merge;
};

} // namespace

// ---------------------------------------------------------------- screens

DesignerScreen::DesignerScreen(WallDesigner &designer, int position, QWidget *parent)
    : QAbstractButton(parent)
    , m_designer(designer)
    , m_position(position)
    , m_cell(WallPicture::cellOf(position, designer.columns()))
{
    setObjectName(ui::indexed("screen", position));
    setAccessibleDescription(cellText(m_cell));
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { m_designer.activateScreen(m_position); });
    setHeld({}, {}, {});
}

void DesignerScreen::setHeld(OutputRef held, const QString &controller, const QString &unit)
{
    QString name = held.valid() ? m_designer.outputName(held) : QStringLiteral("empty");
    if (held.valid() && m_designer.identifying(held.controller))
        name += QStringLiteral(", identifying");
    const bool same = held == m_held && controller == m_controller && unit == m_unit && accessibleName() == name;
    m_held = held;
    m_controller = controller;
    m_unit = unit;
    if (accessibleName() != name)
        setAccessibleName(name);
    setToolTip(name + QStringLiteral(" (") + cellText(m_cell) + QLatin1Char(')'));
    if (!same)
        update();
}

void DesignerScreen::setDropTarget(bool on)
{
    if (on != m_dropTarget) {
        m_dropTarget = on;
        update();
    }
}

void DesignerScreen::setFrames(const QMargins &frames)
{
    if (frames != m_frames) {
        m_frames = frames;
        update();
    }
}

QRect DesignerScreen::activeRect() const
{
    return rect().marginsRemoved(m_frames);
}

void DesignerScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    const QRect face = activeRect();
    p.fillRect(rect(), pal.color(QPalette::Dark));
    const bool picked = m_held.valid() && m_held == m_designer.picked();
    QColor faceColor = m_held.valid() ? pal.color(QPalette::Base) : pal.color(QPalette::Mid);
    QColor textColor = pal.color(QPalette::Text);
    if (picked) {
        faceColor = pal.color(QPalette::Highlight);
        textColor = pal.color(QPalette::HighlightedText);
    }
    p.fillRect(face, faceColor);
    // Where the screens meet.
    p.setPen(pal.color(QPalette::Shadow));
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const int ring = std::max(2, std::min(face.width(), face.height()) / 24);
    if (m_held.valid() && m_designer.identifying(m_held.controller)) {
        // Thicker than the focus ring, around the whole screen.
        const int band = std::max(4, ring * 2);
        QPen pen(kIdentifyColor, band);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(band / 2, band / 2, -band / 2 - 1, -band / 2 - 1));
    }
    if (m_dropTarget || hasFocus()) {
        QPen pen(pal.color(QPalette::Highlight), ring);
        pen.setJoinStyle(Qt::MiterJoin);
        if (hasFocus() && !m_dropTarget)
            pen.setStyle(Qt::DashLine);
        if (picked)
            pen.setColor(pal.color(QPalette::HighlightedText));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const int half = ring / 2;
        p.drawRect(face.adjusted(half, half, -half - (ring % 2 ? 0 : 1), -half - (ring % 2 ? 0 : 1)));
    }

    QStringList lines;
    if (m_held.valid()) {
        lines << ui::outputNames()[m_held.output - 1] << m_controller;
        if (!m_unit.isEmpty())
            lines << m_unit;
    }
    const QRect text = face.adjusted(ring + 2, ring + 1, -ring - 2, -ring - 1);
    if (lines.isEmpty() || text.width() < 12 || text.height() < 8)
        return;
    // As large as fits, never above one and a half times the window's font.
    QFont f = font();
    const int base = QFontInfo(font()).pixelSize();
    int pixels = std::min(base * 3 / 2, text.height() / int(lines.size()));
    for (; pixels > 7; --pixels) {
        f.setPixelSize(pixels);
        QFont bold = f;
        bold.setBold(true);
        if (QFontMetrics(bold).horizontalAdvance(lines[0]) <= text.width()
            && QFontMetrics(f).height() * lines.size() <= text.height())
            break;
    }
    f.setPixelSize(std::max(pixels, 7));
    const QFontMetrics fm(f);
    while (lines.size() > 1 && fm.height() * lines.size() > text.height())
        lines.removeLast();
    p.setPen(textColor);
    int top = text.top() + (text.height() - fm.height() * int(lines.size())) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QFont lf = f;
        lf.setBold(i == 0);
        p.setFont(lf);
        const QString shown = fitted(lines[i], QFontMetrics(lf), text.width(), i == 1);
        p.drawText(QRect(text.left(), top, text.width(), fm.height()), Qt::AlignCenter | Qt::TextSingleLine, shown);
        top += fm.height();
    }
}

void DesignerScreen::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: m_designer.moveCursor(-1, 0); return;
    case Qt::Key_Right: m_designer.moveCursor(1, 0); return;
    case Qt::Key_Up: m_designer.moveCursor(0, -1); return;
    case Qt::Key_Down: m_designer.moveCursor(0, 1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            m_designer.activateScreen(m_position);
        return;
    case Qt::Key_Escape:
        if (m_designer.picked().valid()) {
            const OutputRef was = m_designer.picked();
            m_designer.cancelPick();
            if (DesignerChip *c = m_designer.chip(was))
                c->setFocus(Qt::OtherFocusReason);
            return;
        }
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (m_held.valid()) {
            m_designer.unplace(m_held);
            return;
        }
        break;
    default: break;
    }
    QAbstractButton::keyPressEvent(event);
}

void DesignerScreen::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    m_dragging = false;
    QAbstractButton::mousePressEvent(event);
}

void DesignerScreen::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging && m_held.valid() && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        setDown(false);
        QWidget::setCursor(Qt::ClosedHandCursor);
        m_designer.beginDrag(m_held);
    }
    if (m_dragging) {
        m_designer.dragTo(event->globalPosition().toPoint());
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void DesignerScreen::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_dragging = false;
        setDown(false);
        unsetCursor();
        m_designer.dropAt(event->globalPosition().toPoint());
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void DesignerScreen::focusInEvent(QFocusEvent *event)
{
    if (m_designer.keyboardScreen() != m_position)
        m_designer.moveKeyboardTo(m_position, false);
    QAbstractButton::focusInEvent(event);
    update();
}

void DesignerScreen::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

// ------------------------------------------------------------------ chips

DesignerChip::DesignerChip(WallDesigner &designer, OutputRef output, const QString &controller, QWidget *parent)
    : QPushButton(parent)
    , m_designer(designer)
    , m_output(output)
{
    setObjectName(QStringLiteral("chip_%1_%2").arg(output.controller).arg(output.output));
    setAccessibleDescription(controller + QLatin1Char(' ') + ui::outputNames()[output.output - 1]);
    setCheckable(true);
    setAutoDefault(false);
    // Room for the longest place, so that a chip never changes its width.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("column 15, row 15")) + 20);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setCursor(Qt::OpenHandCursor);
    showPlace({});
}

void DesignerChip::showPlace(QPoint cell)
{
    const QString out = ui::outputNames()[m_output.output - 1];
    const QString where = cell.isNull() ? QStringLiteral("not placed") : cellText(cell).toLower();
    const bool marked = m_designer.identifying(m_output.controller);
    setText(out + QLatin1Char('\n') + where);
    const QString name = out + QStringLiteral(", ") + where + (marked ? QStringLiteral(", identifying") : QString());
    if (accessibleName() != name) {
        setAccessibleName(name);
        update();
    }
    setToolTip(accessibleDescription() + QStringLiteral(": ") + where);
}

void DesignerChip::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_designer.identifying(m_output.controller))
        return;
    QPainter p(this);
    QPen pen(kIdentifyColor, 4);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawRect(rect().adjusted(2, 2, -3, -3));
}

void DesignerChip::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    m_dragging = false;
    QPushButton::mousePressEvent(event);
}

void DesignerChip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        setDown(false);
        setCursor(Qt::ClosedHandCursor);
        m_designer.beginDrag(m_output);
    }
    if (m_dragging) {
        m_designer.dragTo(event->globalPosition().toPoint());
        return;
    }
    QPushButton::mouseMoveEvent(event);
}

void DesignerChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_dragging = false;
        setDown(false);
        setCursor(Qt::OpenHandCursor);
        m_designer.dropAt(event->globalPosition().toPoint());
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

// ------------------------------------------------------------------- wall

// The screens laid out to scale in whatever room the window gives them.
class DesignerWall : public QWidget {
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

DesignerWall::DesignerWall(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("designer_wall"));
    setAccessibleName(QStringLiteral("Wall"));
    setAccessibleDescription(QStringLiteral("Wall Screens"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DesignerWall::setScreens(
    const std::vector<DesignerScreen *> *screens, int columns, int rows, const ScreenSize &size)
{
    m_screens = screens;
    m_columns = columns;
    m_rows = rows;
    m_size = size;
    relayout();
}

void DesignerWall::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void DesignerWall::relayout()
{
    if (!m_screens || m_screens->empty())
        return;
    const MountedScreen m = mounted(m_size);
    const double tw = m.left + m.width + m.right, th = m.top + m.height + m.bottom;
    const QRect area = rect().adjusted(6, 6, -6, -6);
    if (tw <= 0 || th <= 0 || area.width() < m_columns || area.height() < m_rows)
        return;
    const double scale = std::min(area.width() / (m_columns * tw), area.height() / (m_rows * th));
    const double x0 = area.x() + (area.width() - m_columns * tw * scale) / 2;
    const double y0 = area.y() + (area.height() - m_rows * th * scale) / 2;
    // A frame is drawn a pixel wide at least, so that no frame vanishes.
    auto px = [scale](double v) { return v > 0 ? std::max(1, int(std::lround(v * scale))) : 0; };
    const QMargins frames(px(m.left), px(m.top), px(m.right), px(m.bottom));
    for (DesignerScreen *s : *m_screens) {
        const QPoint c = s->cell();
        // Edges from the running sum, so that screens meet without gaps.
        const int left = int(std::lround(x0 + (c.x() - 1) * tw * scale));
        const int right = int(std::lround(x0 + c.x() * tw * scale));
        const int top = int(std::lround(y0 + (c.y() - 1) * th * scale));
        const int bottom = int(std::lround(y0 + c.y() * th * scale));
        s->setGeometry(left, top, std::max(1, right - left), std::max(1, bottom - top));
        s->setFrames(frames);
    }
}

void DesignerWall::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

// --------------------------------------------------------------- designer

WallDesigner::WallDesigner(LinkSet &links, Messages &messages, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_links(links)
    , m_messages(messages)
    , m_undo(new QUndoStack(this))
{
    setWindowTitle(QStringLiteral("Wall designer"));
    setObjectName(QStringLiteral("WallDesigner"));

    auto button = [this](const char *name, const char *caption, const char *description) {
        auto *b = new QPushButton(QLatin1String(caption), this);
        ui::describe(b, QLatin1String(name), QLatin1String(description));
        b->setAutoDefault(false);
        return b;
    };
    btn_designer_open = button("btn_designer_open", "&Open...", "Open Wall File");
    btn_designer_save = button("btn_designer_save", "&Save", "Save Wall File");
    btn_designer_save_as = button("btn_designer_save_as", "Save &as...", "Save Wall File As");
    btn_designer_undo = button("btn_designer_undo", "Undo", "Undo Last Edit");
    btn_designer_redo = button("btn_designer_redo", "Redo", "Redo Edit");
    btn_designer_undo->setEnabled(false);
    btn_designer_redo->setEnabled(false);

    auto count = [this](const char *name, const char *description, int value) {
        auto *s = new QSpinBox(this);
        ui::describe(s, QLatin1String(name), QLatin1String(description), true);
        s->setRange(1, kMaxWallCount);
        s->setValue(value);
        // Typing "12" must not pass through a wall of one column on the way.
        s->setKeyboardTracking(false);
        return s;
    };
    txt_wall_columns = count("txt_wall_columns", "Wall Columns", columns());
    txt_wall_rows = count("txt_wall_rows", "Wall Rows", rows());
    btn_designer_fill = button("btn_designer_fill", "&Fill in order", "Fill In Order");

    auto millimetres = [this](const char *name, const char *description, double value, bool positive) {
        auto *s = new QDoubleSpinBox(this);
        ui::describe(s, QLatin1String(name), QLatin1String(description), true);
        s->setDecimals(2);
        // The ranges a wall file holds.
        s->setRange(positive ? 0.01 : 0, positive ? 10000 : 1000);
        s->setSuffix(QStringLiteral(" mm"));
        s->setValue(value);
        return s;
    };
    const ScreenSize &z = design().screen;
    txt_screen_width = millimetres("txt_screen_width", "Screen Active Width", z.activeWidth, true);
    txt_screen_height = millimetres("txt_screen_height", "Screen Active Height", z.activeHeight, true);
    txt_frame_left = millimetres("txt_frame_left", "Frame Left", z.frameLeft, false);
    txt_frame_right = millimetres("txt_frame_right", "Frame Right", z.frameRight, false);
    txt_frame_top = millimetres("txt_frame_top", "Frame Top", z.frameTop, false);
    txt_frame_bottom = millimetres("txt_frame_bottom", "Frame Bottom", z.frameBottom, false);
    auto *mounting = new QButtonGroup(this);
    opt_mount[0] = new QRadioButton(QStringLiteral("&Landscape"), this);
    opt_mount[1] = new QRadioButton(QStringLiteral("&Portrait"), this);
    ui::describe(opt_mount[0], ui::indexed("opt_mount", 0), QStringLiteral("Landscape Mounting"));
    ui::describe(opt_mount[1], ui::indexed("opt_mount", 1), QStringLiteral("Portrait Mounting"));
    mounting->addButton(opt_mount[0], 0);
    mounting->addButton(opt_mount[1], 1);
    opt_mount[0]->setChecked(true);
    cbo_display_model = new QComboBox(this);
    ui::describe(cbo_display_model, QStringLiteral("cbo_display_model"), QStringLiteral("Display Model"));
    cbo_display_model->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    btn_model_save = button("btn_model_save", "Save as &model...", "Save As Display Model");
    btn_model_rename = button("btn_model_rename", "Rena&me model...", "Rename Display Model");
    btn_model_delete = button("btn_model_delete", "&Delete model", "Delete Display Model");
    cbo_size_unit = new QComboBox(this);
    ui::describe(cbo_size_unit, QStringLiteral("cbo_size_unit"), QStringLiteral("Size Unit"));
    cbo_size_unit->addItems({ QStringLiteral("millimetres"), QStringLiteral("inches") });

    wall = new DesignerWall(this);
    m_panelArea = new QScrollArea(this);
    m_panelArea->setObjectName(QStringLiteral("designer_controllers"));
    m_panelArea->setWidgetResizable(true);
    m_panelArea->setFocusPolicy(Qt::NoFocus);
    m_panelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *panelBody = new QWidget(m_panelArea);
    m_panelLayout = new QVBoxLayout(panelBody);
    m_panelLayout->setContentsMargins(4, 4, 4, 4);
    m_panelArea->setWidget(panelBody);

    lbl_designer_problems = new QLabel(this);
    lbl_designer_problems->setObjectName(QStringLiteral("lbl_designer_problems"));
    lbl_designer_problems->setTextFormat(Qt::PlainText);
    lbl_designer_problems->setWordWrap(true);
    lbl_designer_problems->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lbl_designer_problems->setAccessibleDescription(QStringLiteral("Before Sending"));
    chk_bezel_pixels = new QCheckBox(QStringLiteral("The controller takes these figures as &pixels"), this);
    ui::describe(chk_bezel_pixels, QStringLiteral("chk_bezel_pixels"), QStringLiteral("Send Bezel Figures As Pixels"));
    auto *unitNote = new QLabel(QStringLiteral("The controllers' unit for bezel values is not documented: the figures "
                                               "assume pixels. Send writes them only once this is ticked."),
        this);
    unitNote->setObjectName(QStringLiteral("lbl_bezel_unit"));
    unitNote->setTextFormat(Qt::PlainText);
    unitNote->setWordWrap(true);
    unitNote->setBuddy(chk_bezel_pixels);
    lbl_designer_summary = new QLabel(this);
    lbl_designer_summary->setObjectName(QStringLiteral("lbl_designer_summary"));
    lbl_designer_summary->setTextFormat(Qt::PlainText);
    lbl_designer_summary->setWordWrap(true);
    btn_designer_send = button("btn_designer_send", "Se&nd", "Send Wall Layout");
    btn_designer_retry = button("btn_designer_retry", "Send again to &failed", "Send Again To Failed");
    btn_designer_retry->setEnabled(false);

    // Top: the file and the wall's size.
    auto *top = new QHBoxLayout;
    top->addWidget(btn_designer_open);
    top->addWidget(btn_designer_save);
    top->addWidget(btn_designer_save_as);
    top->addSpacing(8);
    top->addWidget(btn_designer_undo);
    top->addWidget(btn_designer_redo);
    top->addSpacing(16);
    top->addWidget(ui::label(this, QStringLiteral("lbl_wall_columns"), QStringLiteral("&Columns"), txt_wall_columns));
    top->addWidget(txt_wall_columns);
    top->addWidget(ui::label(this, QStringLiteral("lbl_wall_rows"), QStringLiteral("&Rows"), txt_wall_rows));
    top->addWidget(txt_wall_rows);
    top->addWidget(btn_designer_fill);
    top->addStretch(1);

    auto *screenBox = new QGroupBox(QStringLiteral("Screen, as it stands in landscape"), this);
    screenBox->setObjectName(QStringLiteral("frame_designer_screen"));
    auto *screenRows = new QVBoxLayout(screenBox);
    auto *models = new QHBoxLayout;
    models->addWidget(
        ui::label(this, QStringLiteral("lbl_display_model"), QStringLiteral("Display m&odel"), cbo_display_model));
    models->addWidget(cbo_display_model);
    models->addWidget(btn_model_save);
    models->addWidget(btn_model_rename);
    models->addWidget(btn_model_delete);
    models->addSpacing(16);
    models->addWidget(ui::label(this, QStringLiteral("lbl_size_unit"), QStringLiteral("Sizes i&n"), cbo_size_unit));
    models->addWidget(cbo_size_unit);
    models->addStretch(1);
    screenRows->addLayout(models);
    auto *sizes = new QHBoxLayout;
    screenRows->addLayout(sizes);
    const std::pair<QDoubleSpinBox *, const char *> fields[] = { { txt_screen_width, "Active &width" },
        { txt_screen_height, "Active &height" }, { txt_frame_left, "Frames: l&eft" }, { txt_frame_right, "r&ight" },
        { txt_frame_top, "&top" }, { txt_frame_bottom, "&bottom" } };
    for (const auto &[box, caption] : fields) {
        sizes->addWidget(
            ui::label(this, QStringLiteral("lbl_") + box->objectName().mid(4), QLatin1String(caption), box));
        sizes->addWidget(box);
    }
    sizes->addSpacing(12);
    sizes->addWidget(opt_mount[0]);
    sizes->addWidget(opt_mount[1]);
    sizes->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(wall, 1);
    middle->addWidget(m_panelArea, 0);

    auto *bezel = new QHBoxLayout;
    bezel->addWidget(chk_bezel_pixels);
    bezel->addWidget(unitNote, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lbl_designer_summary, 1);
    bottom->addWidget(btn_designer_send);
    bottom->addWidget(btn_designer_retry);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(screenBox);
    layout->addLayout(middle, 1);
    layout->addWidget(lbl_designer_problems);
    layout->addLayout(bezel);
    layout->addLayout(bottom);

    connect(btn_designer_open, &QPushButton::clicked, this, &WallDesigner::open);
    connect(btn_designer_save, &QPushButton::clicked, this, &WallDesigner::save);
    connect(btn_designer_save_as, &QPushButton::clicked, this, &WallDesigner::saveAs);
    connect(btn_designer_fill, &QPushButton::clicked, this, &WallDesigner::fillInOrder);
    connect(btn_designer_send, &QPushButton::clicked, this, &WallDesigner::send);
    connect(btn_designer_retry, &QPushButton::clicked, this, &WallDesigner::sendAgain);
    connect(txt_wall_columns, &QSpinBox::valueChanged, this, &WallDesigner::wallSizeTyped);
    connect(txt_wall_rows, &QSpinBox::valueChanged, this, &WallDesigner::wallSizeTyped);
    int field = 0;
    for (QDoubleSpinBox *b :
        { txt_screen_width, txt_screen_height, txt_frame_left, txt_frame_right, txt_frame_top, txt_frame_bottom }) {
        connect(b, &QDoubleSpinBox::valueChanged, this, [this, field] { screenSizeTyped(field); });
        // The typing in a box ends: the next edit is a step of its own.
        connect(b, &QAbstractSpinBox::editingFinished, this, [this] { ++m_typing; });
        ++field;
    }
    connect(mounting, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            screenSizeTyped(-1);
    });
    connect(chk_bezel_pixels, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_quiet)
            edit(on ? QStringLiteral("Send bezel figures") : QStringLiteral("Send no bezel figures"),
                [this, on] { m_model.setBezelAsPixels(on); });
    });
    // A step undone or redone ends the typing in a box: what is typed next
    // is a step of its own.
    auto undo = [this] {
        ++m_typing;
        m_undo->undo();
    };
    auto redo = [this] {
        ++m_typing;
        m_undo->redo();
    };
    connect(btn_designer_undo, &QPushButton::clicked, this, undo);
    connect(btn_designer_redo, &QPushButton::clicked, this, redo);
    connect(m_undo, &QUndoStack::canUndoChanged, btn_designer_undo, &QPushButton::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, btn_designer_redo, &QPushButton::setEnabled);
    connect(m_undo, &QUndoStack::undoTextChanged, btn_designer_undo, [this](const QString &t) {
        btn_designer_undo->setToolTip(
            t.isEmpty() ? QString() : QStringLiteral("Undo ") + t + QStringLiteral(" (Ctrl+Z)"));
    });
    connect(m_undo, &QUndoStack::redoTextChanged, btn_designer_redo, [this](const QString &t) {
        btn_designer_redo->setToolTip(
            t.isEmpty() ? QString() : QStringLiteral("Redo ") + t + QStringLiteral(" (Ctrl+Shift+Z)"));
    });
    connect(m_undo, &QUndoStack::cleanChanged, this, &WallDesigner::showModified);
    connect(m_undo, &QUndoStack::indexChanged, this, &WallDesigner::showModified);
    auto *undoKey = new QAction(this);
    undoKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(undoKey, &QAction::triggered, this, undo);
    auto *redoKey = new QAction(this);
    redoKey->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(redoKey, &QAction::triggered, this, redo);
    addAction(undoKey);
    addAction(redoKey);

    connect(cbo_display_model, &QComboBox::activated, this,
        [this](int index) { chooseDisplayModel(cbo_display_model->itemData(index).toString()); });
    connect(btn_model_save, &QPushButton::clicked, this, &WallDesigner::saveAsDisplayModel);
    connect(btn_model_rename, &QPushButton::clicked, this, &WallDesigner::renameDisplayModel);
    connect(btn_model_delete, &QPushButton::clicked, this, &WallDesigner::deleteDisplayModel);
    connect(cbo_size_unit, &QComboBox::activated, this, [this](int index) { setInches(index == 1); });
    connect(&m_model, &WallDesignModel::changed, this, &WallDesigner::showModel);

    connect(&m_links, &LinkSet::controllersChanged, this, [this] {
        // The old links took their jobs with them: nothing of ours runs.
        m_sendBatch = 0;
        m_readBatches.clear();
        m_notSent.clear();
        m_failed.clear();
        btn_designer_send->setEnabled(true);
        btn_designer_retry->setEnabled(false);
        m_rebuild = true;
        m_picked = {};
        m_dragged = {};
        outsideChange([this] { m_model.setControllers(listedControllers()); });
        showModel();
        if (isVisible())
            readControllers({});
    });
    connect(&m_links, &LinkSet::stateChanged, this, [this](int i, QAbstractSocket::SocketState s) {
        if (i < 0 || i >= int(m_panels.size()))
            return;
        if (s == QAbstractSocket::ConnectedState && isVisible())
            readControllers({ i });
        else
            showController(i);
    });
    connect(&m_links, &LinkSet::batchProgress, this, [this](LinkSet::BatchId b, int i, int v) {
        if (b == m_sendBatch && i >= 0 && i < int(m_panels.size()))
            m_panels[std::size_t(i)].progress->setValue(v);
    });
    connect(&m_links, &LinkSet::controllerFinished, this, [this](LinkSet::BatchId b, int i, const JobResult &r) {
        if (i < 0 || i >= int(m_panels.size()))
            return;
        if (b == m_sendBatch)
            controllerSent(i, r);
        else if (m_readBatches.contains(b))
            readEnded(i, r);
    });
    connect(&m_links, &LinkSet::batchFinished, this, [this](LinkSet::BatchId b, const QMap<int, JobResult> &r) {
        if (b == m_sendBatch) {
            sendEnded(r);
        } else if (m_readBatches.remove(b) && m_readBatches.isEmpty()) {
            emit readFinished();
        }
    });

    m_askText = [](QWidget *parentWidget, const QString &title, const QString &label, const QString &suggested) {
        bool ok = false;
        const QString t = QInputDialog::getText(parentWidget, title, label, QLineEdit::Normal, suggested, &ok);
        return ok ? t : QString();
    };
    connect(&m_links, &LinkSet::jobFinished, this, [this](int i, JobId id, const JobResult &r) {
        if (i < 0 || i >= int(m_panels.size()) || !id || m_panels[std::size_t(i)].identifyJob != id)
            return;
        Panel &p = m_panels[std::size_t(i)];
        p.identifyJob = 0;
        p.identifyResult = r.outcome == Outcome::Done ? QString() : QStringLiteral("identify: ") + failure(r);
        showController(i);
    });
    m_askPath = [](QWidget *parentWidget, bool save, const QString &suggested) {
        const QString filter = QStringLiteral("Wall files (*.json);;All files (*)");
        return save ? QFileDialog::getSaveFileName(parentWidget, QStringLiteral("Save wall"), suggested, filter)
                    : QFileDialog::getOpenFileName(parentWidget, QStringLiteral("Open wall"), suggested, filter);
    };

    m_model.setControllers(listedControllers());
    if (!m_displayModels.load(&m_modelsError))
        m_modelsError += QStringLiteral(" (the display models were not changed)");
    showModel();
    resize(1180, 760);
}

WallDesigner::~WallDesigner()
{
    // Nothing more goes out for a window that is gone; the link set reports
    // the cancelled jobs to nobody.
    disconnect(&m_links, nullptr, this, nullptr);
    // A box losing its focus as the children go (editingFinished) must not
    // reach a designer that is half gone.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    m_undo->disconnect(); // its clear() on the way out tells the buttons
    if (m_sendBatch)
        m_links.cancelBatch(m_sendBatch);
    for (LinkSet::BatchId b : std::as_const(m_readBatches))
        m_links.cancelBatch(b);
}

void WallDesigner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        readControllers({});
}

void WallDesigner::closeEvent(QCloseEvent *event)
{
    if (m_sendBatch)
        m_links.cancelBatch(m_sendBatch);
    QWidget::closeEvent(event);
}

// The controllers as the link set lists them now, with what they reported.
QList<WallDesignModel::Listed> WallDesigner::listedControllers() const
{
    QList<WallDesignModel::Listed> out;
    for (int i = 0; i < m_links.count(); ++i) {
        const ControllerModel &m = m_links.link(i)->model();
        out << WallDesignModel::Listed { m_links.names({ i }), m.mac(), m.address(), m.number(Value::Resolution) };
    }
    return out;
}

// A panel for each of the model's controllers.
void WallDesigner::buildPanels()
{
    for (Panel &p : m_panels)
        delete p.box;
    m_panels.clear();

    QWidget *body = m_panelArea->widget();
    const int n = m_model.controllerCount();
    m_panels.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        Panel &p = m_panels[std::size_t(i)];
        p.name = m_model.controller(i).name;
        auto *box = new QGroupBox(p.name, body);
        box->setObjectName(ui::indexed("frame_designer_controller", i));
        // Its full height always; the list scrolls instead.
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        p.box = box;
        p.state = new QLabel(box);
        p.state->setObjectName(ui::indexed("lbl_designer_state", i));
        p.state->setTextFormat(Qt::PlainText);
        p.progress = new QProgressBar(box);
        p.progress->setObjectName(ui::indexed("bar_designer", i));
        p.progress->setAccessibleDescription(p.name + QStringLiteral(" Send Progress"));
        p.progress->setRange(0, 100);
        p.progress->setValue(0);
        p.progress->setMaximumWidth(140);
        p.progress->setVisible(false);
        for (int k = 0; k < 2; ++k) {
            auto *s = new QSpinBox(box);
            ui::describe(s, QStringLiteral("txt_pixels_%1_%2").arg(k ? "h" : "w").arg(i),
                p.name + (k ? QStringLiteral(" Output Height Pixels") : QStringLiteral(" Output Width Pixels")), true);
            s->setRange(0, 16384);
            s->setSpecialValueText(QStringLiteral("?"));
            if (k)
                s->setPrefix(QStringLiteral("x "));
            s->setSuffix(QStringLiteral(" px"));
            connect(s, &QSpinBox::valueChanged, this, [this, i, s] {
                if (!m_quiet)
                    edit(
                        QStringLiteral("Output pixels of %1").arg(m_panels[std::size_t(i)].name),
                        [this, i] {
                            m_model.setPixels(i, QSize(pixelsBox(i, false)->value(), pixelsBox(i, true)->value()));
                        },
                        s->objectName());
            });
            connect(s, &QAbstractSpinBox::editingFinished, this, [this] { ++m_typing; });
            p.pixels[k] = s;
        }
        // Two outputs a row, each chip beside its H and V figures.
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(2);
        grid->addWidget(p.state, 0, 0, 1, 7);
        grid->addWidget(p.progress, 1, 0, 1, 7);
        auto *pixels = new QHBoxLayout;
        pixels->addWidget(ui::label(box, ui::indexed("lbl_pixels", i), QStringLiteral("Output pixels"), p.pixels[0]));
        pixels->addWidget(p.pixels[0]);
        pixels->addWidget(p.pixels[1]);
        pixels->addStretch(1);
        p.identify = new QPushButton(QStringLiteral("Identify"), box);
        ui::describe(p.identify, ui::indexed("btn_designer_identify", i), p.name + QStringLiteral(" Identify"));
        p.identify->setAutoDefault(false);
        p.identify->setToolTip(
            QStringLiteral("Shows the on-screen information on %1's screens and marks its outputs here").arg(p.name));
        connect(p.identify, &QPushButton::clicked, this, [this, i] { identify(i); });
        pixels->addWidget(p.identify);
        p.identifyTimer = new QTimer(box);
        p.identifyTimer->setSingleShot(true);
        connect(p.identifyTimer, &QTimer::timeout, this, [this, i] { unmarkIdentify(i); });
        grid->addLayout(pixels, 2, 0, 1, 7);
        for (int o = 1; o <= 4; ++o) {
            const std::size_t k = std::size_t(o - 1);
            auto *c = new DesignerChip(*this, { i, o }, p.name, box);
            connect(c, &QPushButton::clicked, this, [this, i, o] {
                if (m_picked == OutputRef { i, o })
                    cancelPick();
                else
                    pick({ i, o });
            });
            p.chips[k] = c;
            const QString out = p.name + QLatin1Char(' ') + ui::outputNames()[o - 1];
            const int row = 3 + 2 * (int(k) / 2), col = (int(k) % 2) * 4;
            grid->addWidget(c, row, col, 2, 1);
            for (int v = 0; v < 2; ++v) {
                auto *s = new QSpinBox(box);
                ui::describe(s, QStringLiteral("txt_bezel_%1_%2_%3").arg(v ? "v" : "h").arg(i).arg(o),
                    out + (v ? QStringLiteral(" V Correction") : QStringLiteral(" H Correction")), true);
                s->setRange(-1, 255);
                s->setSpecialValueText(QStringLiteral("?"));
                s->setValue(-1);
                connect(s, &QSpinBox::valueChanged, this, [this, i, o, v, s](int value) {
                    if (!m_quiet)
                        edit(
                            QStringLiteral("%1 of %2").arg(v ? "V Correction" : "H Correction", outputName({ i, o })),
                            [this, i, o, v, value] {
                                m_model.setBezelValue({ i, o }, v != 0, value);
                            },
                            s->objectName());
                });
                connect(s, &QAbstractSpinBox::editingFinished, this, [this] { ++m_typing; });
                (v ? p.bezelV : p.bezelH)[k] = s;
                grid->addWidget(ui::label(box, QStringLiteral("lbl_bezel_%1_%2_%3").arg(v ? "v" : "h").arg(i).arg(o),
                                    v ? QStringLiteral("V") : QStringLiteral("H"), s),
                    row + v, col + 1);
                grid->addWidget(s, row + v, col + 2);
            }
        }
        grid->setColumnMinimumWidth(3, 10);
        grid->setColumnStretch(7, 1);
        p.formula = new QLabel(box);
        p.formula->setObjectName(ui::indexed("lbl_bezel_formula", i));
        p.formula->setTextFormat(Qt::PlainText);
        p.formula->setAccessibleDescription(p.name + QStringLiteral(" Bezel Formula"));
        grid->addWidget(p.formula, 7, 0, 1, 8);
        m_panelLayout->addWidget(box);
    }
    m_panelLayout->addStretch(1);
    body->adjustSize();
    m_panelArea->setMinimumWidth(body->sizeHint().width() + m_panelArea->verticalScrollBar()->sizeHint().width() + 4);
    panelChanged();
    // A stretch is left behind by every rebuild; only the last one counts.
    for (int k = m_panelLayout->count() - 2; k >= 0; --k)
        if (QLayoutItem *item = m_panelLayout->itemAt(k); item && item->spacerItem())
            delete m_panelLayout->takeAt(k);
}

void WallDesigner::rebuildScreens()
{
    const bool hadFocus
        = std::any_of(m_screens.begin(), m_screens.end(), [](DesignerScreen *s) { return s->hasFocus(); });
    const QPoint cursorCell = WallPicture::cellOf(m_cursor, m_screenColumns ? m_screenColumns : columns());
    for (DesignerScreen *s : m_screens)
        delete s;
    m_screens.clear();
    m_dropTarget = 0;
    for (int p = 1; p <= screenCount(); ++p) {
        auto *s = new DesignerScreen(*this, p, wall);
        m_screens.push_back(s);
        s->show();
    }
    m_screenColumns = columns();
    m_screenRows = rows();
    const int keep = WallDesignModel::positionAt(cursorCell, columns(), rows());
    m_cursor = keep ? keep : std::min(m_cursor, screenCount());
    if (m_cursor < 1)
        m_cursor = 1;
    wall->setScreens(&m_screens, columns(), rows(), design().screen);

    // Tab order as the window reads: the wall's screens (one stop, the one
    // under the keyboard), then the controllers, then sending.
    QList<QWidget *> order { btn_designer_open, btn_designer_save, btn_designer_save_as, btn_designer_undo,
        btn_designer_redo, txt_wall_columns, txt_wall_rows, btn_designer_fill, cbo_display_model, btn_model_save,
        btn_model_rename, btn_model_delete, cbo_size_unit, txt_screen_width, txt_screen_height, txt_frame_left,
        txt_frame_right, txt_frame_top, txt_frame_bottom, opt_mount[0], opt_mount[1] };
    for (DesignerScreen *s : m_screens)
        order << s;
    for (const Panel &p : m_panels) {
        order << p.pixels[0] << p.pixels[1] << p.identify;
        for (std::size_t k = 0; k < 4; ++k)
            order << p.chips[k] << p.bezelH[k] << p.bezelV[k];
    }
    order << chk_bezel_pixels << btn_designer_send << btn_designer_retry;
    for (qsizetype k = 1; k < order.size(); ++k)
        QWidget::setTabOrder(order[k - 1], order[k]);

    showWall();
    if (hadFocus)
        moveKeyboardTo(m_cursor, true);
}

// The model drawn. A box is set only where it differs, so that one being
// typed in keeps its text.
void WallDesigner::showModel()
{
    bool stale = m_rebuild || int(m_panels.size()) != m_model.controllerCount();
    for (int i = 0; !stale && i < int(m_panels.size()); ++i)
        stale = m_panels[std::size_t(i)].name != m_model.controller(i).name;
    if (stale) {
        m_rebuild = false;
        buildPanels();
    }
    m_quiet = true;
    auto show = [](auto *box, auto value) {
        if (box->value() != value)
            box->setValue(value);
    };
    show(txt_wall_columns, columns());
    show(txt_wall_rows, rows());
    const ScreenSize &z = design().screen;
    show(txt_screen_width, shownSize(z.activeWidth));
    show(txt_screen_height, shownSize(z.activeHeight));
    show(txt_frame_left, shownSize(z.frameLeft));
    show(txt_frame_right, shownSize(z.frameRight));
    show(txt_frame_top, shownSize(z.frameTop));
    show(txt_frame_bottom, shownSize(z.frameBottom));
    opt_mount[z.portrait ? 1 : 0]->setChecked(true);
    showDisplayModels();
    chk_bezel_pixels->setChecked(m_model.state().bezelAsPixels);
    for (int i = 0; i < int(m_panels.size()); ++i) {
        const QSize px = m_model.controller(i).pixels;
        show(pixelsBox(i, false), px.width());
        show(pixelsBox(i, true), px.height());
        showFigures(i);
    }
    m_quiet = false;
    if (stale || m_screenColumns != columns() || m_screenRows != rows()) {
        rebuildScreens();
    } else {
        wall->setScreens(&m_screens, columns(), rows(), z);
        showWall();
    }
    if (stale)
        for (int i = 0; i < int(m_panels.size()); ++i)
            showController(i);
}

void WallDesigner::showWall()
{
    for (DesignerScreen *s : m_screens) {
        const OutputRef held = m_model.at(s->position());
        s->setHeld(held, held.valid() ? m_panels[std::size_t(held.controller)].name : QString(),
            held.valid() ? unitText(held.controller) : QString());
        s->setFocusPolicy(s->position() == m_cursor ? Qt::StrongFocus : Qt::ClickFocus);
    }
    for (std::size_t i = 0; i < m_panels.size(); ++i)
        for (int o = 1; o <= 4; ++o) {
            DesignerChip *c = m_panels[i].chips[std::size_t(o - 1)];
            const int p = positionOf({ int(i), o });
            c->showPlace(p ? WallPicture::cellOf(p, columns()) : QPoint());
            c->setChecked(m_picked == OutputRef { int(i), o });
        }
    showProblems();
}

void WallDesigner::showProblems()
{
    QStringList empty, unplaced;
    for (int p : emptyScreens())
        empty << cellText(WallPicture::cellOf(p, columns())).toLower();
    for (const OutputRef &o : unplacedOutputs())
        unplaced << outputName(o);
    QStringList parts;
    if (!empty.isEmpty())
        parts << QStringLiteral("Empty screens (%1): %2.").arg(empty.size()).arg(listed(empty));
    if (!unplaced.isEmpty())
        parts << QStringLiteral("Outputs not placed (%1): %2.").arg(unplaced.size()).arg(listed(unplaced));
    if (parts.isEmpty())
        parts << QStringLiteral("Every screen holds an output and every output is placed.");
    lbl_designer_problems->setText(parts.join(QLatin1Char(' ')));
}

QString WallDesigner::unitText(int controller) const
{
    const DeviceLink *l = m_links.link(controller);
    const auto n = l ? l->model().number(Value::UnitNumber) : std::nullopt;
    return n ? QStringLiteral("Unit %1").arg(*n) : QString();
}

void WallDesigner::showController(int controller)
{
    if (controller < 0 || controller >= int(m_panels.size()))
        return;
    Panel &p = m_panels[std::size_t(controller)];
    const DeviceLink *l = m_links.link(controller);
    QStringList parts;
    if (const QString unit = unitText(controller); !unit.isEmpty())
        parts << unit;
    if (const auto r = l->model().number(Value::Resolution)) {
        const std::string_view choice = choiceName(Value::Resolution, *r);
        const QString name = QString::fromLatin1(choice.data(), qsizetype(choice.size()));
        const auto px = resolutionPixels(*r);
        parts << (px ? QStringLiteral("%1 (%2 x %3)").arg(name).arg(px->width()).arg(px->height())
                     : QStringLiteral("%1 (pixels not known: type them)").arg(name));
    }
    if (!m_links.isConnected(controller))
        parts << QStringLiteral("not connected");
    else if (p.reading)
        parts << QStringLiteral("reading...");
    if (!p.readResult.isEmpty())
        parts << p.readResult;
    if (!p.sendResult.isEmpty())
        parts << p.sendResult;
    if (identifying(controller))
        parts << QStringLiteral("identifying");
    if (!p.identifyResult.isEmpty())
        parts << p.identifyResult;
    p.identify->setEnabled(m_links.isConnected(controller));
    p.state->setText(parts.isEmpty() ? QStringLiteral("connected") : parts.join(QStringLiteral(", ")));
    p.state->setAccessibleName(p.name + QStringLiteral(": ") + p.state->text());
    // Its outputs' screens show the unit number.
    for (DesignerScreen *s : m_screens)
        if (s->held().controller == controller)
            s->setHeld(s->held(), p.name, unitText(controller));
}

// A controller's figures as the model holds them, and how they were worked out.
void WallDesigner::showFigures(int controller)
{
    Panel &p = m_panels[std::size_t(controller)];
    const std::array<int, 8> values = bezelValues(controller);
    for (std::size_t k = 0; k < 4; ++k) {
        if (p.bezelH[k]->value() != values[k])
            p.bezelH[k]->setValue(values[k]);
        if (p.bezelV[k]->value() != values[k + 4])
            p.bezelV[k]->setValue(values[k + 4]);
    }
    const QString was = p.formula->text();
    const auto f = m_model.figures(controller);
    if (!f) {
        p.formula->setText(QStringLiteral("H and V: type the output's pixels\nto work out its bezel figures."));
        if (p.formula->text() != was)
            panelChanged();
        return;
    }
    auto line = [](const char *which, int pixels, double seam, double size, double exact, int value) {
        return QStringLiteral("%1 = %2 px x %3 mm / %4 mm = %5, so %6")
            .arg(QLatin1String(which))
            .arg(pixels)
            .arg(mm(seam), mm(size), QString::number(exact, 'f', 2))
            .arg(value);
    };
    p.formula->setText(line("H", f->pixelsAcross, f->seamHMm, f->widthMm, f->hExact, f->h) + QLatin1Char('\n')
        + line("V", f->pixelsUp, f->seamVMm, f->heightMm, f->vExact, f->v));
    const QString tip = p.formula->text();
    if (tip == was)
        return;
    for (std::size_t k = 0; k < 4; ++k) {
        p.bezelH[k]->setToolTip(tip);
        p.bezelV[k]->setToolTip(tip);
    }
    panelChanged();
}

// A panel grew or shrank: the scroll area gives its body room for it (it
// does not hear of it from the body by itself).
void WallDesigner::panelChanged()
{
    QCoreApplication::postEvent(m_panelArea, new QEvent(QEvent::LayoutRequest));
}

void WallDesigner::screenSizeTyped(int field)
{
    if (m_quiet)
        return;
    // Only the box typed in: the others, shown rounded (in inches above
    // all), keep what the design holds.
    ScreenSize z = design().screen;
    QDoubleSpinBox *const boxes[]
        = { txt_screen_width, txt_screen_height, txt_frame_left, txt_frame_right, txt_frame_top, txt_frame_bottom };
    double *const fields[]
        = { &z.activeWidth, &z.activeHeight, &z.frameLeft, &z.frameRight, &z.frameTop, &z.frameBottom };
    static const char *const names[]
        = { "Active width", "Active height", "Frame left", "Frame right", "Frame top", "Frame bottom" };
    if (field < 0) {
        z.portrait = opt_mount[1]->isChecked();
        edit(z.portrait ? QStringLiteral("Portrait mounting") : QStringLiteral("Landscape mounting"),
            [&] { m_model.setScreenSize(z); });
        return;
    }
    const double v = boxes[field]->value();
    *fields[field] = m_inches ? inchesToMillimetres(v) : v;
    edit(
        QLatin1String(names[field]), [&] { m_model.setScreenSize(z); }, boxes[field]->objectName());
}

void WallDesigner::wallSizeTyped()
{
    if (!m_quiet)
        edit(QStringLiteral("Wall size"),
            [this] { m_model.setWallSize(txt_wall_columns->value(), txt_wall_rows->value()); });
}

void WallDesigner::setWallSize(int columns, int rows)
{
    edit(QStringLiteral("Wall size"), [&] { m_model.setWallSize(columns, rows); });
}

void WallDesigner::place(OutputRef output, int position)
{
    const OutputRef there = m_model.at(position);
    const QString text = there.valid() && there != output
        ? QStringLiteral("Swap %1 and %2").arg(outputName(output), outputName(there))
        : QStringLiteral("Place %1").arg(outputName(output));
    edit(text, [&] { m_model.place(output, position); });
}

void WallDesigner::unplace(OutputRef output)
{
    edit(QStringLiteral("Take off %1").arg(outputName(output)), [&] { m_model.unplace(output); });
}

void WallDesigner::fillInOrder()
{
    m_picked = {};
    edit(QStringLiteral("Fill in order"), [this] { m_model.fillInOrder(); });
    showWall();
}

// ------------------------------------------------------------------- undo

void WallDesigner::edit(const QString &text, const std::function<void()> &change, const QString &merge)
{
    const WallDesignModel::State before = m_model.state();
    change();
    if (m_model.state() == before)
        return;
    if (merge.isEmpty())
        ++m_typing;
    // The model holds the edit already; the first redo() finds it there.
    m_undo->push(new DesignEdit(m_model, text, before, m_model.state(),
        merge.isEmpty() ? QString() : merge + QLatin1Char('/') + QString::number(m_typing)));
}

void WallDesigner::outsideChange(const std::function<void()> &change)
{
    const WallDesignModel::State before = m_model.state();
    change();
    if (m_model.state() == before || m_undo->count() == 0)
        return;
    m_unsavedOutside = unsaved();
    m_undo->clear();
    showModified();
}

bool WallDesigner::unsaved() const
{
    return m_unsavedOutside || !m_undo->isClean();
}

void WallDesigner::markSaved()
{
    m_unsavedOutside = false;
    m_undo->setClean();
    showModified();
}

void WallDesigner::showModified()
{
    // Qt's mark ("Wall designer*"), in the title only while there is
    // something to mark.
    const bool mark = unsaved();
    setWindowTitle(mark ? QStringLiteral("Wall designer[*]") : QStringLiteral("Wall designer"));
    setWindowModified(mark);
}

bool WallDesigner::confirmDiscard()
{
    if (!unsaved())
        return true;
    return m_messages.question(
        QStringLiteral("The wall design has changes that are not saved. Close it and lose them ?"));
}

// --------------------------------------------------------- display models

double WallDesigner::shownSize(double mm) const
{
    return m_inches ? millimetresToInches(mm) : mm;
}

void WallDesigner::setInches(bool on)
{
    if (on == m_inches && cbo_size_unit->currentIndex() == (on ? 1 : 0))
        return;
    m_inches = on;
    showUnit();
}

// The size boxes in the unit chosen, showing what the design holds.
void WallDesigner::showUnit()
{
    m_quiet = true;
    cbo_size_unit->setCurrentIndex(m_inches ? 1 : 0);
    const ScreenSize &z = design().screen;
    const std::pair<QDoubleSpinBox *, double> boxes[]
        = { { txt_screen_width, z.activeWidth }, { txt_screen_height, z.activeHeight }, { txt_frame_left, z.frameLeft },
              { txt_frame_right, z.frameRight }, { txt_frame_top, z.frameTop }, { txt_frame_bottom, z.frameBottom } };
    for (const auto &[box, mm] : boxes) {
        const bool active = box == txt_screen_width || box == txt_screen_height;
        // The ranges the wall file holds, in the unit shown.
        const double hi = active ? 10000 : 1000;
        box->setDecimals(m_inches ? 3 : 2);
        box->setSuffix(m_inches ? QStringLiteral(" in") : QStringLiteral(" mm"));
        box->setRange(
            active ? (m_inches ? 0.001 : 0.01) : 0, m_inches ? std::floor(hi / kMillimetresPerInch * 1000) / 1000 : hi);
        box->setValue(shownSize(mm));
    }
    m_quiet = false;
}

// The list of models, the one the sizes came from chosen.
void WallDesigner::showDisplayModels()
{
    const bool quiet = m_quiet;
    m_quiet = true;
    const QString current = m_model.screenModel();
    cbo_display_model->clear();
    cbo_display_model->addItem(QStringLiteral("(sizes as typed)"), QString());
    for (const DisplayModel &m : m_displayModels.models())
        cbo_display_model->addItem(m.name, m.name);
    int at = 0;
    if (!current.isEmpty()) {
        at = cbo_display_model->findData(current);
        if (at < 0) {
            // A file's model this computer does not keep.
            cbo_display_model->addItem(current + QStringLiteral(" (not in your models)"), current);
            at = cbo_display_model->count() - 1;
        }
    }
    cbo_display_model->setCurrentIndex(at);
    const bool known = m_displayModels.indexOf(current) >= 0;
    btn_model_rename->setEnabled(known);
    btn_model_delete->setEnabled(known);
    m_quiet = quiet;
}

void WallDesigner::setDisplayModelsPath(const QString &path)
{
    m_displayModels = DisplayModels(path);
    m_modelsError.clear();
    if (!m_displayModels.load(&m_modelsError))
        m_modelsError += QStringLiteral(" (the display models were not changed)");
    showDisplayModels();
}

void WallDesigner::chooseDisplayModel(const QString &name)
{
    if (m_quiet)
        return;
    if (name.isEmpty()) {
        edit(QStringLiteral("Sizes as typed"), [this] { m_model.setScreenModelName({}); });
    } else if (const DisplayModel *m = m_displayModels.find(name)) {
        const DisplayModel chosen = *m;
        edit(QStringLiteral("Display model %1").arg(chosen.name),
            [&] { m_model.setScreenModel(chosen.name, chosen.size); });
    }
    showDisplayModels();
}

void WallDesigner::saveAsDisplayModel()
{
    if (!m_modelsError.isEmpty()) {
        m_messages.exclamation(m_modelsError);
        return;
    }
    const QString name = m_askText(this, QStringLiteral("Save as model"),
        QStringLiteral("Name of the display model with these sizes:"), m_model.screenModel())
                             .trimmed();
    if (name.isEmpty())
        return;
    ScreenSize size = design().screen;
    size.portrait = false; // how it hangs is the wall's
    DisplayModels models = m_displayModels;
    QString error;
    bool done;
    if (const DisplayModel *was = models.find(name)) {
        if (!m_messages.question(
                QStringLiteral("There is a display model \"%1\". Give it the sizes on screen ?").arg(was->name)))
            return;
        done = models.replace(was->name, size, &error);
    } else {
        done = models.add({ name, size }, &error);
    }
    if (!done || !models.save(&error)) {
        m_messages.exclamation(QStringLiteral("The display model was not saved: %1 !").arg(error));
        return;
    }
    m_displayModels = models;
    const QString kept = m_displayModels.find(name)->name;
    edit(QStringLiteral("Display model %1").arg(kept), [&] { m_model.setScreenModelName(kept); });
    showDisplayModels();
}

void WallDesigner::renameDisplayModel()
{
    const QString from = m_model.screenModel();
    if (m_displayModels.indexOf(from) < 0)
        return;
    if (!m_modelsError.isEmpty()) {
        m_messages.exclamation(m_modelsError);
        return;
    }
    const QString to
        = m_askText(this, QStringLiteral("Rename model"), QStringLiteral("New name of \"%1\":").arg(from), from)
              .trimmed();
    if (to.isEmpty() || to == from)
        return;
    DisplayModels models = m_displayModels;
    QString error;
    if (!models.rename(from, to, &error) || !models.save(&error)) {
        m_messages.exclamation(QStringLiteral("The display model was not renamed: %1 !").arg(error));
        return;
    }
    m_displayModels = models;
    const QString kept = m_displayModels.find(to)->name;
    edit(QStringLiteral("Display model %1").arg(kept), [&] { m_model.setScreenModelName(kept); });
    showDisplayModels();
}

void WallDesigner::deleteDisplayModel()
{
    const QString name = m_model.screenModel();
    if (m_displayModels.indexOf(name) < 0)
        return;
    if (!m_modelsError.isEmpty()) {
        m_messages.exclamation(m_modelsError);
        return;
    }
    if (!m_messages.question(QStringLiteral("Delete the display model \"%1\" ?").arg(name)))
        return;
    DisplayModels models = m_displayModels;
    QString error;
    if (!models.remove(name, &error) || !models.save(&error)) {
        m_messages.exclamation(QStringLiteral("The display model was not deleted: %1 !").arg(error));
        return;
    }
    // The wall keeps the name: its sizes still came from that model.
    m_displayModels = models;
    showDisplayModels();
}

// --------------------------------------------------------------- identify

void WallDesigner::identify(int controller)
{
    if (controller < 0 || controller >= int(m_panels.size()) || !m_links.isConnected(controller))
        return;
    Panel &p = m_panels[std::size_t(controller)];
    p.identifyResult.clear();
    p.identifyJob = m_links.run(controller, Plan(seq::command(QByteArrayLiteral("SOSDI\r\n"))));
    p.identifyTimer->start(m_identifyMs);
    showWall();
    showController(controller);
}

bool WallDesigner::identifying(int controller) const
{
    return controller >= 0 && controller < int(m_panels.size()) && m_panels[std::size_t(controller)].identifyTimer
        && m_panels[std::size_t(controller)].identifyTimer->isActive();
}

void WallDesigner::unmarkIdentify(int controller)
{
    if (controller >= 0 && controller < int(m_panels.size()))
        m_panels[std::size_t(controller)].identifyTimer->stop();
    showWall();
    showController(controller);
}

QPushButton *WallDesigner::identifyButton(int controller) const
{
    return controller >= 0 && controller < int(m_panels.size()) ? m_panels[std::size_t(controller)].identify : nullptr;
}

QString WallDesigner::outputName(OutputRef output) const
{
    if (!output.valid() || output.controller >= m_model.controllerCount())
        return {};
    return m_model.controller(output.controller).name + QLatin1Char(' ') + ui::outputNames()[output.output - 1];
}

void WallDesigner::pick(OutputRef output)
{
    if (!output.valid() || output.controller >= int(m_panels.size()))
        return;
    m_picked = output;
    int to = positionOf(output);
    if (!to) {
        const QList<int> empty = emptyScreens();
        to = empty.isEmpty() ? m_cursor : empty.first();
    }
    showWall();
    moveKeyboardTo(to, true);
}

void WallDesigner::cancelPick()
{
    if (!m_picked.valid())
        return;
    m_picked = {};
    showWall();
}

void WallDesigner::moveKeyboardTo(int position, bool focus)
{
    if (position < 1 || position > screenCount())
        return;
    m_cursor = position;
    for (DesignerScreen *s : m_screens)
        s->setFocusPolicy(s->position() == m_cursor ? Qt::StrongFocus : Qt::ClickFocus);
    if (focus)
        m_screens[std::size_t(position - 1)]->setFocus(Qt::OtherFocusReason);
}

void WallDesigner::moveCursor(int dx, int dy)
{
    const QPoint cell = WallPicture::cellOf(m_cursor, columns());
    const QPoint to(std::clamp(cell.x() + dx, 1, columns()), std::clamp(cell.y() + dy, 1, rows()));
    moveKeyboardTo(WallDesignModel::positionAt(to, columns(), rows()), true);
}

void WallDesigner::activateScreen(int position)
{
    if (m_picked.valid()) {
        const OutputRef o = m_picked;
        m_picked = {};
        place(o, position);
        showWall();
        return;
    }
    if (const OutputRef held = m_model.at(position); held.valid())
        pick(held);
}

void WallDesigner::beginDrag(OutputRef output)
{
    m_dragged = output;
    m_dropTarget = 0;
}

int WallDesigner::screenAt(QPoint globalPos) const
{
    for (DesignerScreen *s : m_screens)
        if (s->isVisible() && s->rect().contains(s->mapFromGlobal(globalPos)))
            return s->position();
    return 0;
}

void WallDesigner::dragTo(QPoint globalPos)
{
    const int t = screenAt(globalPos);
    if (t == m_dropTarget)
        return;
    if (m_dropTarget)
        m_screens[std::size_t(m_dropTarget - 1)]->setDropTarget(false);
    m_dropTarget = t;
    if (t)
        m_screens[std::size_t(t - 1)]->setDropTarget(true);
}

void WallDesigner::dropAt(QPoint globalPos)
{
    const OutputRef o = m_dragged;
    m_dragged = {};
    if (m_dropTarget && m_dropTarget <= int(m_screens.size()))
        m_screens[std::size_t(m_dropTarget - 1)]->setDropTarget(false);
    m_dropTarget = 0;
    if (!o.valid())
        return;
    const int t = screenAt(globalPos);
    if (t) {
        m_picked = {};
        place(o, t);
        return;
    }
    // Dropped among the controllers: back to its own.
    if (m_panelArea->rect().contains(m_panelArea->mapFromGlobal(globalPos)))
        unplace(o);
}

DesignerScreen *WallDesigner::screen(int position) const
{
    return position >= 1 && position <= int(m_screens.size()) ? m_screens[std::size_t(position - 1)] : nullptr;
}

DesignerChip *WallDesigner::chip(OutputRef output) const
{
    if (!output.valid() || output.controller >= int(m_panels.size()))
        return nullptr;
    return m_panels[std::size_t(output.controller)].chips[std::size_t(output.output - 1)];
}

QSpinBox *WallDesigner::bezelBox(OutputRef output, bool vertical) const
{
    if (!output.valid() || output.controller >= int(m_panels.size()))
        return nullptr;
    const Panel &p = m_panels[std::size_t(output.controller)];
    return (vertical ? p.bezelV : p.bezelH)[std::size_t(output.output - 1)];
}

QSpinBox *WallDesigner::pixelsBox(int controller, bool height) const
{
    if (controller < 0 || controller >= int(m_panels.size()))
        return nullptr;
    return m_panels[std::size_t(controller)].pixels[height ? 1 : 0];
}

QLabel *WallDesigner::stateLabel(int controller) const
{
    return controller >= 0 && controller < int(m_panels.size()) ? m_panels[std::size_t(controller)].state : nullptr;
}

QLabel *WallDesigner::formulaLabel(int controller) const
{
    return controller >= 0 && controller < int(m_panels.size()) ? m_panels[std::size_t(controller)].formula : nullptr;
}

QProgressBar *WallDesigner::progressBar(int controller) const
{
    return controller >= 0 && controller < int(m_panels.size()) ? m_panels[std::size_t(controller)].progress : nullptr;
}

// ----------------------------------------------------------------- reading

void WallDesigner::readControllers(const QList<int> &indexes)
{
    QList<int> wanted = indexes;
    if (wanted.isEmpty())
        for (int i = 0; i < int(m_panels.size()); ++i)
            wanted << i;
    QList<int> go;
    for (int i : std::as_const(wanted)) {
        Panel &p = m_panels[std::size_t(i)];
        if (m_links.isConnected(i) && !p.reading) {
            p.reading = true;
            go << i;
        }
        showController(i);
    }
    // Read commands only: the unit number and the output resolution.
    const Plan plan = Plan(seq::read(Family::System, row(Value::UnitNumber).step, 1))
                          .then(seq::read(Family::Io, row(Value::Resolution).step, 1));
    m_readBatches.insert(m_links.runEach(go, [&](int) { return plan; }));
}

void WallDesigner::readEnded(int controller, const JobResult &result)
{
    Panel &p = m_panels[std::size_t(controller)];
    p.reading = false;
    p.readResult = result.outcome == Outcome::Done ? QString() : QStringLiteral("read: ") + failure(result);
    if (result.outcome == Outcome::Done)
        if (const auto r = m_links.link(controller)->model().number(Value::Resolution))
            outsideChange([&] { m_model.setResolution(controller, *r); });
    showController(controller);
}

// ------------------------------------------------------------------- files

void WallDesigner::open()
{
    // Asked before the file is, so that No leaves everything as it was.
    if (unsaved()
        && !m_messages.question(
            QStringLiteral("The wall design has changes that are not saved. Open another wall and lose them ?")))
        return;
    const QString path = m_askPath(this, false, m_filePath);
    if (!path.isEmpty())
        openFile(path);
}

void WallDesigner::save()
{
    if (m_filePath.isEmpty())
        saveAs();
    else if (saveFile(m_filePath))
        markSaved();
}

void WallDesigner::saveAs()
{
    const QString path = m_askPath(this, true, m_filePath.isEmpty() ? QStringLiteral("wall.json") : m_filePath);
    if (!path.isEmpty() && saveFile(path))
        markSaved();
}

bool WallDesigner::openFile(const QString &path)
{
    WallFile file;
    QString error;
    if (!readWallFile(path, &file, &error)) {
        m_messages.exclamation(error);
        return false;
    }
    m_filePath = path;
    m_picked = {};
    // Listed controllers by MAC; the file's other entries are not shown.
    const QList<WallDesignModel::Skipped> skipped = m_model.fromFile(file);
    // A fresh start: the file is the design as saved.
    m_undo->clear();
    markSaved();
    showWall();
    QStringList texts;
    for (const WallDesignModel::Skipped &k : skipped)
        texts << (k.holder.valid()
                ? QStringLiteral("%1 (its screen holds %2)").arg(outputName(k.output), outputName(k.holder))
                : QStringLiteral("%1 (laid out on a wall of %2 x %3)")
                      .arg(outputName(k.output))
                      .arg(k.columns)
                      .arg(k.rows));
    if (!texts.isEmpty())
        m_messages.exclamation(QStringLiteral("Not placed from %1: %2 !").arg(path, texts.join(QStringLiteral(", "))));
    return true;
}

bool WallDesigner::saveFile(const QString &path)
{
    QString error;
    bool unreadable = false;
    // What else the file holds stays: a backup's values, other controllers.
    if (!writeOver(
            path, [this](const WallFile &earlier) { return m_model.mergedInto(earlier); }, &error, &unreadable)) {
        m_messages.exclamation(unreadable ? error + QStringLiteral(" (the file was left as it was)") : error);
        return false;
    }
    m_filePath = path;
    QStringList left;
    for (int i : m_model.notInFile())
        left << m_model.controller(i).name;
    if (!left.isEmpty())
        m_messages.exclamation(QStringLiteral("Not saved (no MAC known): %1 !").arg(left.join(QStringLiteral(", "))));
    return true;
}

// ----------------------------------------------------------------- sending

QString WallDesigner::failure(const JobResult &r)
{
    return r.outcome == Outcome::Done ? QStringLiteral("sent") : jobFailure(r);
}

QString WallDesigner::sendFailure(int controller, const JobResult &r) const
{
    const RestoreOutcome o = restoreOutcome(m_sendJob.plan(controller), r);
    return o.state == RestoreOutcome::State::Partly ? o.text : o.reason;
}

bool WallDesigner::checkBeforeSend(const QList<int> &targets)
{
    if (chk_bezel_pixels->isChecked()) {
        QStringList unknown;
        for (int i : m_model.unknownFigures(targets))
            unknown << m_model.controller(i).name;
        if (!unknown.isEmpty()) {
            m_messages.exclamation(
                QStringLiteral("The bezel figures of %1 are not known: type the output pixels, "
                               "or untick \"%2\" !")
                    .arg(unknown.join(QStringLiteral(", ")), chk_bezel_pixels->text().remove(QLatin1Char('&'))));
            return false;
        }
    }
    const qsizetype empty = emptyScreens().size(), unplaced = unplacedOutputs().size();
    if (empty == 0 && unplaced == 0)
        return true;
    return m_messages.question(
        QStringLiteral("%1 %2 and %3 %4. Send the layout anyway ?")
            .arg(counted(empty, "screen", "screens"), empty == 1 ? "is empty" : "are empty")
            .arg(counted(unplaced, "output", "outputs"), unplaced == 1 ? "is not placed" : "are not placed"));
}

void WallDesigner::send()
{
    if (sending())
        return;
    const QList<int> targets = m_model.sendTargets();
    if (targets.isEmpty()) {
        m_messages.exclamation(QStringLiteral("No output is placed on the wall !"));
        return;
    }
    if (checkBeforeSend(targets))
        startSend(targets);
}

void WallDesigner::sendAgain()
{
    if (sending() || m_failed.isEmpty())
        return;
    QList<int> targets;
    for (int i : m_model.sendTargets())
        if (m_failed.contains(i))
            targets << i;
    if (targets.isEmpty())
        return;
    if (checkBeforeSend(targets))
        startSend(targets);
}

void WallDesigner::startSend(const QList<int> &targets)
{
    m_failed.clear();
    m_notSent.clear();
    QList<int> go;
    for (int i : targets) {
        Panel &p = m_panels[std::size_t(i)];
        p.progress->setValue(0);
        p.progress->setVisible(true);
        panelChanged();
        if (m_links.isConnected(i)) {
            go << i;
            p.sendResult = QStringLiteral("sending...");
        } else {
            JobResult r;
            r.outcome = Outcome::Lost;
            r.unconnected = true;
            m_notSent.insert(i, r);
            p.sendResult = QStringLiteral("not sent: not connected");
        }
        showController(i);
    }
    btn_designer_send->setEnabled(false);
    btn_designer_retry->setEnabled(false);
    lbl_designer_summary->setText(
        QStringLiteral("Sending to %1...").arg(counted(go.size(), "controller", "controllers")));
    m_sendJob.clear();
    for (int i : go)
        m_sendJob.addPlan(i, sendPlan(i));
    m_sendJob.start(m_links);
    m_sendBatch = m_sendJob.batch();
}

void WallDesigner::controllerSent(int controller, const JobResult &result)
{
    Panel &p = m_panels[std::size_t(controller)];
    if (result.outcome == Outcome::Done)
        p.progress->setValue(100);
    const RestoreOutcome o = m_sendJob.take(controller, result);
    if (o.state == RestoreOutcome::State::Restored)
        p.sendResult = QStringLiteral("sent");
    else if (o.state == RestoreOutcome::State::Partly)
        p.sendResult = o.text;
    else
        p.sendResult = QStringLiteral("not sent: ") + o.reason;
    showController(controller);
}

void WallDesigner::sendEnded(const QMap<int, JobResult> &results)
{
    m_sendBatch = 0;
    QMap<int, JobResult> all = results;
    for (auto it = m_notSent.cbegin(); it != m_notSent.cend(); ++it)
        all.insert(it.key(), it.value());
    m_notSent.clear();
    QStringList failedNames;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it.value().outcome != Outcome::Done) {
            m_failed << it.key();
            failedNames << QStringLiteral("%1 (%2)").arg(
                m_panels[std::size_t(it.key())].name, sendFailure(it.key(), it.value()));
        }
    btn_designer_send->setEnabled(true);
    btn_designer_retry->setEnabled(!m_failed.isEmpty());
    const qsizetype total = all.size(), sent = total - m_failed.size();
    const QString what = chk_bezel_pixels->isChecked() ? QStringLiteral("The layout and the bezel figures")
                                                       : QStringLiteral("The layout");
    QString summary;
    if (m_failed.isEmpty())
        summary = QStringLiteral("%1 went to %2.").arg(what, counted(total, "controller", "controllers"));
    else
        summary = QStringLiteral("%1 went to %2 of %3; not to %4.")
                      .arg(what)
                      .arg(sent)
                      .arg(counted(total, "controller", "controllers"), failedNames.join(QStringLiteral(", ")));
    lbl_designer_summary->setText(summary);
    // One box, once the link set is out of its report.
    const bool tell = isVisible();
    const bool bad = !m_failed.isEmpty();
    QMetaObject::invokeMethod(
        this,
        [this, summary, all, tell, bad] {
            if (tell) {
                if (bad)
                    m_messages.exclamation(summary + QStringLiteral(" \"Send again to failed\" tries those again."));
                else
                    m_messages.information(summary);
            }
            emit sendFinished(all);
        },
        Qt::QueuedConnection);
}

} // namespace tv
