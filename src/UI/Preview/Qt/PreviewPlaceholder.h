#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace lumetra {

class PreviewReceiver;

// Laid over the program view while there is no picture: what to do next and, when there is
// room and the receiver runs, the pairing QR code; else the brand mark, the wordmark and the
// hint, as many as fit. Main thread.
class PreviewPlaceholder final : public QWidget {
    Q_OBJECT
public:
    struct Artwork {
        std::optional<QImage> brandMark;
        std::optional<QImage> wordmark;
        // "mark-dark", else "mark"; "wordmark": loaded once per process.
        static const Artwork& shared();
    };
    struct Inputs {
        std::shared_ptr<PreviewReceiver> receiver;
        std::function<void()> onPair;
        bool showsQR = true;
        double topInset = 58;
        double bottomInset = 130;
        // The pairing QR card of that side; none: no QR side is taken.
        std::function<QWidget*(int side, QWidget* parent)> makeQRCard;
        Artwork artwork = Artwork::shared();
    };

    static constexpr int brandMarkSide = 150;
    static constexpr const char* qrHelp =
        "Scan with the phone's camera. Click for the join link and certificate details.";

    PreviewPlaceholder(Inputs inputs, QWidget* parent = nullptr);
    ~PreviewPlaceholder() override;

    // Reads the receiver again and lays the content out.
    void refresh();
    std::optional<int> qrSide() const { return qrSide_; }
    QWidget* qrCard() const { return qrCard_; }
    QLabel& hint() const { return *hint_; }
    bool showsBrandMark() const;
    bool showsWordmark() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Inputs inputs_;
    std::optional<int> qrSide_;
    QPointer<QWidget> qrCard_;
    QWidget* mark_;
    QLabel* wordmark_;
    QLabel* hint_;

    void layOut();
    void setWordmarkHeight(int height);
};

}  // namespace lumetra
