/*
 * Edits the prices of one item through an on-screen keypad and posts them to the backend. Key
 * presses rewrite the text of the active field. save() compares each text with the one its field
 * opened with, checks the changed ones, asks about zeroes, posts all the prices and copies the
 * result into the item's row on the list page. Labels, keys and texts are parallel lists that
 * share one index. The object deletes itself once its sheet is closed and no save is running, so
 * code that resumes later reaches it through a QPointer.
 */
#include "back_office/price_editor_state.h"

#include "back_office/back_office_format.h"
#include "back_office/item_management_state.h"
#include "core/detached_task.h"
#include "core/kiosk_api.h"
#include "core/kiosk_config.h"
#include "core/money.h"
#include "core/presenter.h"

#include <QQmlEngine>
#include <QRegularExpression>

namespace kelvo {

using namespace BackOffice;

namespace {

// Has to keep the order of keys(), because label i is shown for price key i.
const char *const kLabels[PriceEditorState::kFieldCount] = {
    "Kiosk Takeaway", "Kiosk Dine-in", "Kiosk Delivery", "Kiosk Strike", "Tavo Price", "Meal Takeaway", "Meal Dine-in"};

} // namespace

// The same names read prices from the item map, write them to the request body and pick them out
// of the answer.
const QStringList &PriceEditorState::keys()
{
    static const QStringList k = {QStringLiteral("kiosk_takeaway_price"), QStringLiteral("kiosk_dine_in_price"),
                                  QStringLiteral("kiosk_delivery_price"), QStringLiteral("kiosk_strike_price"),
                                  QStringLiteral("tavo_price"), QStringLiteral("meal_takeaway_price"),
                                  QStringLiteral("meal_dine_in_price")};
    return k;
}

PriceEditorState::PriceEditorState(const QVariantMap &item, ItemManagementState *page)
    : QObject(page),
      m_item(item),
      m_idText(textOf(item.value(QStringLiteral("id")))),
      m_symbol(KioskConfig::currencySymbol()),
      m_page(page)
{
    // Keeps the QML engine from garbage-collecting an object that finishIfDone() or the parent
    // page deletes.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    for (const QString &key : keys())
        m_initial.append(prefillOf(item.value(key)));
    m_texts = m_initial;
}

// A missing, zero or negative price opens as an empty field. openedValue maps the same cases to 0,
// and the two have to agree.
QString PriceEditorState::prefillOf(const QVariant &value)
{
    const std::optional<double> v = numberOf(value);
    return v && *v > 0 ? Money::toFixed2(*v) : QString();
}

QString PriceEditorState::itemName() const
{
    return textOf(m_item.value(QStringLiteral("name")));
}

QColor PriceEditorState::brandColor() const
{
    return m_page ? m_page->brandColor() : KioskConfig::brandColor();
}

// There is no range check, so index must lie within the label table. The star on the first two
// fields is added in fields(), which keeps it out of the messages built from this name.
QString PriceEditorState::labelOf(int index) const
{
    return QString::fromLatin1(kLabels[index]) + QStringLiteral(" (") + m_symbol + QLatin1Char(')');
}

QVariantList PriceEditorState::fields() const
{
    QVariantList result;
    for (int i = 0; i < kFieldCount; ++i) {
        result.append(QVariantMap{{QStringLiteral("label"), labelOf(i) + (i < 2 ? QStringLiteral(" *") : QString())},
                                  {QStringLiteral("text"), m_texts.at(i)}});
    }
    return result;
}

void PriceEditorState::setActiveField(int index)
{
    if (index < 0 || index >= kFieldCount || index == m_activeField)
        return;
    m_activeField = index;
    emit fieldsChanged();
}

// A key that does not fit returns the text unchanged, which is how press() knows that nothing
// happened. "12.3" takes one more digit, while "12.34" already has two after the dot. The limit on
// whole digits applies only while there is no dot.
QString PriceEditorState::applyKey(const QString &text, const QString &key)
{
    if (key == kBackspace)
        return text.isEmpty() ? text : text.left(text.size() - 1);
    if (key == QLatin1String(".")) {
        if (text.contains(QLatin1Char('.')))
            return text;
        return text.isEmpty() ? QStringLiteral("0.") : text + QLatin1Char('.');
    }
    if (key.size() != 1 || !key.at(0).isDigit())
        return text;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0 && text.size() - dot - 1 >= 2)
        return text; // no third decimal
    if (dot < 0 && text.size() >= kMaxWholeDigits)
        return text;
    return text + key;
}

// Empty text and ".5" are rejected, since at least one whole digit is required. "5." matches, so a
// text left right after its dot is accepted.
std::optional<double> PriceEditorState::parsePrice(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,%1}(\\.\\d{0,2})?$").arg(kMaxWholeDigits));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return Money::round2(text.toDouble());
}

// The id goes in as the item holds it, not in the text form kept in m_idText.
OrderedJson PriceEditorState::idBody(const QVariant &id)
{
    return OrderedJson::object({{QStringLiteral("item_id"), OrderedJson(id)}});
}

double PriceEditorState::openedValue(int index) const
{
    // The value as the field showed it: above 0 with two decimals, anything else as 0.
    const std::optional<double> v = numberOf(m_item.value(keys().at(index)));
    return v && *v > 0 ? Money::round2(*v) : 0.0;
}

// An emptied field has no parsable price and so counts as changed. Typing "0" into a field that
// opened empty does too, which leads to the question about zeroes in runSave().
bool PriceEditorState::isChanged(int index) const
{
    const QString &text = m_texts.at(index);
    const QString &initial = m_initial.at(index);
    if (text == initial)
        return false;
    // "7.0" for "7.00" is the same price.
    const std::optional<double> now = parsePrice(text);
    const std::optional<double> before = parsePrice(initial);
    return !(now && before && *now == *before);
}

void PriceEditorState::press(const QString &key)
{
    const QString next = applyKey(m_texts.at(m_activeField), key);
    if (next == m_texts.at(m_activeField))
        return;
    m_texts[m_activeField] = next;
    emit fieldsChanged();
}

// m_requestId is non-zero while the sheet is up. The callback clears it before calling
// finishIfDone(), which would otherwise take the sheet for open and keep the object.
void PriceEditorState::open()
{
    PresenterRequest request;
    request.kind = PresenterRequest::Kind::Sheet;
    request.view = kView;
    request.state = this;
    request.tag = QStringLiteral("price-editor");
    QPointer<PriceEditorState> self(this);
    m_requestId = Presenter::instance()->open(request, [self](int) {
        if (!self)
            return;
        self->m_requestId = 0;
        self->finishIfDone();
    });
}

void PriceEditorState::close()
{
    if (m_requestId)
        Presenter::instance()->close(m_requestId);
}

void PriceEditorState::cancel()
{
    close();
}

// The sheet can close during a save, and a save can end with the sheet still open, so both paths
// call this and the later one deletes the object. deleteLater() keeps the object alive for the
// caller's remaining lines.
void PriceEditorState::finishIfDone()
{
    if (!m_requestId && !m_isSaving)
        deleteLater();
}

void PriceEditorState::save()
{
    if (m_isSaving)
        return;
    runDetached(runSave(), "price editor: save");
}

QCoro::Task<void> PriceEditorState::runSave()
{
    QPointer<PriceEditorState> self(this);
    // Every price goes with the body, so that the backend never has to guess a missing one: a field
    // staff did not touch keeps the value it opened with (an empty one, from 0 or none, as 0). What
    // staff changed is checked before anything is sent.
    OrderedJson body = idBody(m_item.value(QStringLiteral("id")));
    QVariantMap sent;
    QStringList zeroes;
    for (int i = 0; i < kFieldCount; ++i) {
        const QString &key = keys().at(i);
        if (!isChanged(i)) {
            const double opened = openedValue(i);
            body.insert(key, opened);
            sent.insert(key, opened);
            continue;
        }
        const QString name = labelOf(i);
        if (m_texts.at(i).isEmpty()) {
            Presenter::instance()->showSnackBar(QStringLiteral("Enter a price for ") + name + QStringLiteral(", or 0."),
                                                ItemManagementState::kToastMs, QColor::fromRgba(ItemManagementState::kErrorColor));
            // Checking stops at the first bad field and makes it the active one. m_isSaving is
            // still false here, so save() can be called again after a correction.
            setActiveField(i);
            co_return;
        }
        const std::optional<double> value = parsePrice(m_texts.at(i));
        if (!value) {
            Presenter::instance()->showSnackBar(name + QStringLiteral(" is not a valid price."), ItemManagementState::kToastMs,
                                                QColor::fromRgba(ItemManagementState::kErrorColor));
            setActiveField(i);
            co_return;
        }
        // Collects only zeroes that staff entered; untouched fields that opened empty are sent as
        // 0 without a question.
        if (*value == 0)
            zeroes.append(name);
        body.insert(key, *value);
        sent.insert(key, *value);
    }
    // Set before the first co_await, so that save() refuses a second run while the question or the
    // request is pending.
    m_isSaving = true;
    emit isSavingChanged();
    if (!zeroes.isEmpty()) {
        PresenterRequest confirm;
        confirm.kind = PresenterRequest::Kind::Dialog;
        confirm.title = QStringLiteral("Set a price to 0?");
        confirm.message = zeroes.join(QStringLiteral(", ")) + QStringLiteral(" will be saved as 0.");
        confirm.icon = QStringLiteral("warning");
        confirm.buttons = {QStringLiteral("Cancel"), QStringLiteral("Save 0")};
        confirm.tag = kZeroConfirmTag;
        const int answer = co_await Presenter::instance()->ask(confirm);
        if (!self)
            co_return;
        // Button 1 is "Save 0"; any other answer cancels the save. The typed texts stay in the
        // sheet, and if the sheet was closed meanwhile, finishIfDone() deletes the editor.
        if (answer != 1) {
            self->m_isSaving = false;
            emit self->isSavingChanged();
            self->finishIfDone();
            co_return;
        }
    }

    QJsonObject answer;
    QString failure;
    try {
        answer = co_await KioskApi::post(kPath, body);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    self->m_isSaving = false;
    emit self->isSavingChanged();
    ItemManagementState *page = self->m_page;
    // A failure does not close the sheet, so the typed prices remain for another try.
    if (!failure.isEmpty()) {
        if (page)
            page->showToast(QStringLiteral("Failed to save price: Exception: ") + failure, true);
        self->finishIfDone();
        co_return;
    }
    if (page) {
        // The row is looked up by id after the request, since the list may have been reloaded
        // meanwhile. If the item is not in it, the row update is skipped and the toast still
        // appears.
        const int index = page->indexOfId(self->m_idText);
        if (index >= 0) {
            QVariantMap item = page->rows()->at(index);
            const QVariantMap stored = answer.toVariantMap();
            for (const QString &key : keys()) {
                // The backend's value wins over the one sent, key by key: if 7.49 was sent and 7.5
                // comes back, the row gets 7.5. Keys missing from the answer take the sent value.
                const QVariant fromBackend = stored.value(key);
                if (isPresent(fromBackend))
                    item.insert(key, fromBackend);
                else if (sent.contains(key))
                    item.insert(key, sent.value(key));
            }
            page->updateItem(index, item);
        }
        page->showToast(QStringLiteral("Price updated successfully."));
    }
    // If the sheet's callback has not run by the next line, m_requestId is still set and the
    // callback finishes the job later. If it has, a second deleteLater() changes nothing.
    self->close();
    self->finishIfDone();
}

} // namespace kelvo
