// "Wall status": every listed controller in one sortable table (connection,
// power, unit number, firmware, output resolution, last reply, last failure),
// read on opening and by "Refresh status", optionally every N seconds;
// "Copy" puts the table on the clipboard as tab-separated text; "Identify"
// shows the selected controller's on-screen information on its screens.
// A view on the engine's WallStatus: it holds no protocol rule.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;

namespace tv {

class Session;
class StatusModel;
class WallStatus;

class WallStatusWindow : public QWidget {
    Q_OBJECT
public:
    enum Column {
        MacColumn,
        AddressColumn,
        ConnectionColumn,
        PowerColumn,
        UnitColumn,
        FirmwareColumn,
        ResolutionColumn,
        LastReplyColumn,
        FailureColumn,
        ColumnCount
    };

    explicit WallStatusWindow(Session &session, QWidget *parent = nullptr);
    ~WallStatusWindow() override;

    WallStatus &status() { return *m_status; }
    // The table as shown (sorted as the view sorts it): a header line, then
    // one line per controller, cells split by tabs, each line ended by LF.
    QString tableText() const;
    void copy();
    // Refreshes unless a refresh runs.
    void refresh();
    void identifySelected();

    QTableView *tbl_status;
    QPushButton *btn_status_refresh;
    QCheckBox *chk_status_auto;
    QSpinBox *spn_status_period;
    QPushButton *btn_status_copy;
    QPushButton *btn_status_identify;
    QLabel *lbl_status_summary;

private:
    void applyPeriod();
    void updateButtons();
    int selectedController() const;

    WallStatus *m_status;
    StatusModel *m_model;
    QSortFilterProxyModel *m_sorted;
};

} // namespace tv
