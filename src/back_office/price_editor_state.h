#pragma once

#include "core/ordered_json.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

namespace kelvo {

class ItemManagementState;

// The price editor (view PriceEditorSheet.qml): a bottom sheet over item management in which staff
// set the seven prices of one item on the sheet's own keypad and save them.
//
// Input is read strictly: digits with at most one "." and two decimals (the keypad refuses a
// third). Every save sends "item_id" as received and all seven prices in order; a field staff did
// not change goes with the value it opened with, a changed field left empty or unreadable is
// refused with a message naming it, and a typed 0 is sent only once confirmed. A failed save keeps the sheet open with the values as typed.
class PriceEditorState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by item management")
    Q_PROPERTY(QString itemName READ itemName CONSTANT)
    Q_PROPERTY(QColor brandColor READ brandColor CONSTANT)
    // {"label" (with " *" for the two kiosk prices), "text"} per field, in order.
    Q_PROPERTY(QVariantList fields READ fields NOTIFY fieldsChanged)
    Q_PROPERTY(int activeField READ activeField WRITE setActiveField NOTIFY fieldsChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)

public:
    static constexpr int kFieldCount = 7;
    static constexpr int kMaxWholeDigits = 6;
    static inline const QString kView = QStringLiteral("PriceEditorSheet");
    static inline const QString kPath = QStringLiteral("control-panel/item-price");
    static inline const QString kBackspace = QStringLiteral("BACKSPACE");
    static inline const QString kZeroConfirmTag = QStringLiteral("price-zero-confirm");
    static const QStringList &keys();

    PriceEditorState(const QVariantMap &item, ItemManagementState *page);

    // Shows the sheet; the editor deletes itself once the sheet is closed and no save is running.
    void open();
    bool isOpen() const { return m_requestId != 0; }
    void close();

    QString itemName() const;
    QColor brandColor() const;
    QVariantList fields() const;
    QStringList texts() const { return m_texts; }
    QString labelOf(int index) const;
    int activeField() const { return m_activeField; }
    void setActiveField(int index);
    bool isSaving() const { return m_isSaving; }

    // One key of the keypad: a digit, "." or kBackspace, applied to the active field.
    Q_INVOKABLE void press(const QString &key);
    // The keypad's rule on its own, for any text.
    static QString applyKey(const QString &text, const QString &key);
    // A field's text as a price: digits with at most one "." and two decimals; nothing otherwise.
    static std::optional<double> parsePrice(const QString &text);
    // The prefill of one value: above 0 with two decimals, else empty.
    static QString prefillOf(const QVariant &value);

    // Whether staff changed the field's price (not merely its writing: "7.0" for "7.00").
    bool isChanged(int index) const;
    // The price a field opened with, as it is sent when staff leave the field alone.
    double openedValue(int index) const;

    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

signals:
    void fieldsChanged();
    void isSavingChanged();

private:
    static OrderedJson idBody(const QVariant &id);
    QCoro::Task<void> runSave();
    void finishIfDone();

    QVariantMap m_item;
    QString m_idText;
    QString m_symbol;
    QPointer<ItemManagementState> m_page;
    QStringList m_initial;
    QStringList m_texts;
    int m_activeField = 0;
    bool m_isSaving = false;
    int m_requestId = 0;
};

} // namespace kelvo
