/*
 * Turns a mode and one reading of the facts into the text beside the pairing code, without
 * touching any widget. The web mode fills the address and its note, the native mode the rows.
 */
#include "UI/Pairing/PairingSheetModel.h"

namespace lumetra {

PairingSheetModel::Column PairingSheetModel::column(PairingQRCardModel::Mode mode,
                                                    const PairingFacts& facts) {
    Column column;
    column.joinsAs = facts.pendingSlotIdentity;
    if (mode == PairingQRCardModel::Mode::web) {
        column.heading = {"Open in a browser \u2014 no app",
                          "Scan the code with the phone's camera, then allow the camera.",
                          "Best for guests. Any phone, nothing to install."};
        column.address = PairingQRCardModel::webCameraURL(facts);
        column.note =
            "Keep the phone on the same Wi\u2011Fi as this computer. The first time each phone "
            "opens this, the browser shows a one\u2011time security warning \u2014 that's "
            "expected, just continue past it.";
        return column;
    }
    column.heading = {"Use the LUMETRA app",
                      "Open the LUMETRA camera app on your phone and scan this code.",
                      "For your own stage phones (Android app installed)."};
    // The order counts: PairingSheet::refresh() reads rows[0] as the IP and rows[1] as the room.
    // It does so in native mode only, since web mode leaves rows empty.
    column.rows = {{"IP", facts.lanIP, false}, {"ROOM", facts.roomName, false}};
    return column;
}

}  // namespace lumetra
