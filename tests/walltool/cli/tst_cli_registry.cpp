// The registry of subcommands against what is written by hand beside it:
// the man page's synopsis and the bash completion's word lists.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "registry.h"

using namespace cli;

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// A roff macro line's arguments, quotes honoured.
QStringList roffArguments(const QString &text)
{
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (any || !cur.isEmpty())
                out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.isEmpty())
        out << cur;
    return out;
}

// The SYNOPSIS as plain text, one line per .br: ".B x y" keeps its spaces,
// the alternating macros (.RB, .IR, ...) join their arguments.
QStringList synopsisLines(const QString &page)
{
    QStringList lines;
    QStringList words;
    bool in = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH"))) {
            if (in)
                break;
            in = line.contains(QLatin1String("SYNOPSIS"));
            continue;
        }
        if (!in)
            continue;
        if (line == QLatin1String(".br") || line == QLatin1String(".PP")) {
            if (!words.isEmpty())
                lines << words.join(QLatin1Char(' '));
            words.clear();
            if (line == QLatin1String(".PP"))
                break;
            continue;
        }
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString macro = line.left(space);
        QStringList args = roffArguments(space < 0 ? QString() : line.mid(space + 1));
        for (QString &a : args)
            a.replace(QLatin1String("\\-"), QLatin1String("-"));
        if (macro == QLatin1String(".B") || macro == QLatin1String(".I"))
            words << args.join(QLatin1Char(' '));
        else
            words << args.join(QString());
    }
    if (!words.isEmpty())
        lines << words.join(QLatin1Char(' '));
    return lines;
}

} // namespace

class TestCliRegistry : public QObject {
    Q_OBJECT
private slots:
    void manPageSynopsisIsTheRegistrys();
    void completionWordsAreTheRegistrys();
    void mainHelpListsEveryCommand();
};

void TestCliRegistry::manPageSynopsisIsTheRegistrys()
{
    const QString page = readAll(QStringLiteral(MAN_PAGE));
    QVERIFY(!page.isEmpty());
    QStringList fromPage;
    for (const QString &l : synopsisLines(page))
        if (!l.startsWith(QLatin1String("tessellan -")))
            fromPage << l;
    QStringList fromRegistry;
    for (const Command *c : commands())
        fromRegistry << QStringLiteral("tessellan %1 %2").arg(c->name, c->usage);
    QCOMPARE(fromPage, fromRegistry);
}

void TestCliRegistry::completionWordsAreTheRegistrys()
{
    const QString script = readAll(QStringLiteral(COMPLETION));
    QVERIFY(!script.isEmpty());
    const QRegularExpression list(QStringLiteral("local commands=\"([^\"]*)\""));
    const auto m = list.match(script);
    QVERIFY(m.hasMatch());
    QStringList names;
    for (const Command *c : commands())
        names << c->name;
    QCOMPARE(m.captured(1).split(QLatin1Char(' ')), names);
    for (const Command *c : commands()) {
        const QRegularExpression opts(QStringLiteral("\\n\\s*%1\\) opts\\+=\" ([^\"]*)\"").arg(c->name));
        const auto o = opts.match(script);
        QVERIFY2(o.hasMatch(), qPrintable(c->name));
        // "--help" is offered to every command before the case.
        QStringList words = o.captured(1).split(QLatin1Char(' '));
        words.prepend(QStringLiteral("--help"));
        const QStringList registry = completionWords(*c);
        QCOMPARE(QSet<QString>(words.begin(), words.end()), QSet<QString>(registry.begin(), registry.end()));
    }
}

void TestCliRegistry::mainHelpListsEveryCommand()
{
    const QString help = mainHelp();
    for (const Command *c : commands()) {
        QVERIFY2(help.contains(QStringLiteral("\n  %1 %2\n      %3\n").arg(c->name, c->usage, c->summary)),
            qPrintable(c->name));
        QVERIFY(c->run);
    }
}

QTEST_GUILESS_MAIN(TestCliRegistry)
#include "tst_cli_registry.moc"
