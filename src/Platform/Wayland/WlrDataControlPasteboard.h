#pragma once

#include "Injection/Pasteboard.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;

namespace kelvo {

class WaylandConnection;

// The seat's clipboard on a wlroots compositor (sway, Hyprland, river), through the data control
// protocol (zwlr_data_control_manager_v1), which lets a client without a focused surface read and
// set it. XWayland's CLIPBOARD reaches native Wayland apps only while an X11 window has the focus,
// so a dictation pasted into a native app needs its text set here.
//
// Reading asks the owner for each format over a pipe. The owner may be slow or never write at all,
// so every read gives up after `readTimeout` (for all the formats of one call together) and says
// so in the log; the caller then gets what arrived in time. While this pasteboard owns the
// selection it serves the formats it was given from the Qt event loop, and answers its own reads
// from memory.
class WlrDataControlPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // This app's own X11 clipboard, when this process owns XWayland's CLIPBOARD (the compositor then
    // offers it to Wayland clients as XWayland's). Reading it over a pipe would wait for this very
    // thread to answer XWayland, so its contents come from here instead. Nothing otherwise.
    using OwnX11Clipboard = std::function<std::optional<PasteboardSnapshot>()>;

    static constexpr std::chrono::milliseconds readTimeout{1500};
    // How long a paste target gets to take the data of one format from us.
    static constexpr std::chrono::milliseconds writeTimeout{10000};

    // `connection` may be null or lack the protocol: problem() then says so.
    explicit WlrDataControlPasteboard(WaylandConnection* connection, OwnX11Clipboard ownX11 = {},
                                      QObject* parent = nullptr);
    ~WlrDataControlPasteboard() override;

    // Why this pasteboard cannot work; empty when it can.
    QString problem() const { return m_problem; }
    // Whether the selection is ours (set by this pasteboard and not replaced since).
    bool ownsSelection() const { return m_source != nullptr; }
    // The formats the current selection offers, in the owner's order.
    QStringList offeredTypes() const;

    std::optional<QString> text() const override;
    void setText(const QString& text) override;
    void setTransientText(const QString& text) override;
    bool ownsContents() const override {
        sync();
        return ownsSelection();
    }
    void clear() override;
    qint64 changeCount() const override { return m_changeCount; }
    PasteboardSnapshot snapshot() const override;
    void restore(const PasteboardSnapshot& snapshot) override;

    // One offer or source of the compositor's, with its state (public for the listeners).
    struct Offer;
    struct Source;

private:
    friend struct WlrDataControlListeners;

    void offerIntroduced(std::unique_ptr<Offer> offer);
    void selectionChanged(Offer* offer);
    void deviceFinished();
    void sourceCancelled(Source* source);
    void sendRequested(Source* source, const QString& mimeType, int fd);

    // Makes the compositor's latest events (a new selection, a cancelled source) known.
    void sync() const;
    // Sets `contents` (empty: no selection) as the seat's selection.
    void setSelection(const PasteboardSnapshot& contents);
    // Reads `mimeTypes` of the current selection, each until the shared deadline.
    PasteboardSnapshot readCurrent(const QStringList& mimeTypes) const;
    std::optional<PasteboardSnapshot> localContents() const;

    WaylandConnection* m_connection;
    OwnX11Clipboard m_ownX11;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    std::list<std::unique_ptr<Offer>> m_offers; // introduced and not yet replaced
    Offer* m_selection = nullptr;               // one of m_offers, or null for an empty clipboard
    std::unique_ptr<Source> m_source;           // ours while we own the selection
    qint64 m_changeCount = 0;
    QString m_problem;
};

} // namespace kelvo
