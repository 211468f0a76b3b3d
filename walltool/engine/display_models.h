// Named screen models ("Lobby 55in"), kept per user so that one data
// sheet is typed once for every wall. Sizes are held in millimetres, as
// the wall file holds them; inches are converted at 25.4 mm on entry.
// The list is one JSON file in the platform's configuration folder,
// written whole or not at all.
#pragma once

#include <QList>
#include <QString>

#include "wall_file.h"

namespace tv {

inline constexpr double kMillimetresPerInch = 25.4;
inline double inchesToMillimetres(double inches)
{
    return inches * kMillimetresPerInch;
}
inline double millimetresToInches(double mm)
{
    return mm / kMillimetresPerInch;
}

struct DisplayModel {
    QString name;
    // The screen as its data sheet gives it (landscape); how it hangs is
    // the wall's business, not the model's.
    ScreenSize size;
    bool operator==(const DisplayModel &) const = default;
};

class DisplayModels {
public:
    // The list's file: display-models.json in the user's configuration
    // folder for this program.
    static QString defaultPath();

    explicit DisplayModels(QString path = defaultPath());

    QString path() const { return m_path; }
    const QList<DisplayModel> &models() const { return m_models; }
    int indexOf(const QString &name) const;
    const DisplayModel *find(const QString &name) const;

    // Reads the file; a missing file is an empty list. On a fault the list
    // is left as it was and `error` names the file and the fault.
    bool load(QString *error);
    // Writes the whole list; on a failure the file is left as it was.
    bool save(QString *error) const;

    // Edits of the list in memory (save() writes them). False with a reason
    // for an empty or taken name, an unknown model, or sizes no screen has.
    bool add(const DisplayModel &model, QString *error);
    bool replace(const QString &name, const ScreenSize &size, QString *error);
    bool rename(const QString &from, const QString &to, QString *error);
    bool remove(const QString &name, QString *error);

    // Why `size` is no screen's (empty when it is one), with the limits the
    // wall file keeps.
    static QString sizeProblem(const ScreenSize &size);

private:
    QString nameProblem(const QString &name, const QString &except = {}) const;

    QString m_path;
    QList<DisplayModel> m_models;
};

} // namespace tv
