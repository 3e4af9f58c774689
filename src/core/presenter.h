#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>

#include <functional>

namespace kelvo {

// What C++ asks the UI to show outside a screen: a bottom sheet, a dialog, a snack bar, or a custom
// sheet view with a state object of its own.
struct PresenterRequest {
    enum class Kind { Sheet, Dialog, SnackBar };

    Kind kind = Kind::Sheet;
    QString title;
    QString message;
    QString icon;          // name of a bundled icon ("error", "wifi_off", "wifi", "check", "info", ...)
    QColor accent;         // icon / button colour; invalid: the brand colour
    QColor background;     // snack bars; invalid: the default
    QStringList buttons;   // answers by index; sheets with one button are closed by it
    bool dismissible = true; // drag down / tap outside closes with -1
    int durationMs = 0;    // > 0: closes itself after that long with -1 (snack bars, notices)
    QString view;          // custom QML component (qrc:/Kelvo/<view>.qml) instead of the standard one
    QPointer<QObject> state; // state object of a custom view (owned by the caller)
    QVariantMap properties;  // extra properties for a custom view
    QString tag;           // free text that lets callers and tests recognise a request
};

// Shows sheets, dialogs and snack bars requested from C++ and hands back the answer
// asynchronously. Sheets and dialogs are pushed as unnamed routes on the navigator when one
// exists. The QML layer renders `openRequests`; tests install a responder instead of pixels.
class Presenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList openRequests READ openRequests NOTIFY openRequestsChanged)
    // The open requests as a model, so that a new one leaves the others' views as they are.
    Q_PROPERTY(QAbstractItemModel *requests READ requests CONSTANT)

public:
    using Responder = std::function<void(int requestId, const PresenterRequest &request)>;
    static constexpr int kDismissed = -1;

    static Presenter *instance();
    static void resetForTests();

    // Opens a request; onAnswer runs once with the button index, or kDismissed.
    int open(PresenterRequest request, std::function<void(int)> onAnswer = {});
    // The same, awaited.
    QCoro::Task<int> ask(PresenterRequest request);
    // look: the notice a snack bar is ("staffNotice", "printNotice"), drawn with its own text
    // size and corners; empty for a plain one.
    void showSnackBar(const QString &message, int durationMs, const QColor &background = {},
                      const QString &look = {});

    // Closes a request from code (the answer given is passed on).
    void close(int requestId, int answer = kDismissed);
    bool isOpen(int requestId) const;
    QList<int> openIds() const;
    const PresenterRequest *request(int requestId) const;
    // The navigator route that carries an open sheet or dialog; 0 for snack bars, closed requests
    // and requests opened while no navigator existed.
    int routeIdOf(int requestId) const;

    // QML: an answer chosen by the user.
    Q_INVOKABLE void answer(int requestId, int button);
    QVariantList openRequests() const;
    QAbstractItemModel *requests() const;

    // Tests: every request goes to the responder (which may answer at once, later or never), and
    // is kept in the history.
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    const QList<PresenterRequest> &history() const { return m_history; }

signals:
    void opened(int requestId);
    void closed(int requestId, int answer);
    void openRequestsChanged();

private:
    explicit Presenter(QObject *parent = nullptr);
    struct Open {
        int id;
        int routeId;
        PresenterRequest request;
        std::function<void(int)> onAnswer;
    };
    void attachNavigator();
    void finish(int requestId, int answer, bool routeAlreadyGone);

    QList<Open> m_open;
    QList<PresenterRequest> m_history;
    Responder m_responder;
    int m_nextId = 1;
    QPointer<QObject> m_attachedNavigator;
    class KeyedListModel *m_model = nullptr;
};

} // namespace kelvo
