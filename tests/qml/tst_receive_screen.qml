import QtQuick
import QtTest
import Ostrova.Ui

// TestCase itself is invisible, so screens are created under this visible root.
Item {
    id: root

    width: 460
    height: 780

    Component {
        id: screenComponent

        ReceiveScreen {
            width: 460
            height: 780
            xvaBalance: "0.00"
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    TestCase {
        id: testCase
        name: "ReceiveScreen"
        when: windowShown

        // A 2 x 2 PNG: a stand-in for the QR picture the core encodes.
        readonly property string tinyPng: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR4nGNgYGD4DwJgEsQBAFa7CfdqxQ/7AAAAAElFTkSuQmCC"

        function createScreen(properties) {
            const screen = createTemporaryObject(screenComponent, root, properties);
            verify(screen);
            waitForRendering(screen);
            return screen;
        }

        function spyOn(target, signalName) {
            return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName });
        }

        // The cards are taller than the screen area of a default-sized window: the screen scrolls rather than
        // hiding the copy button and the instructions; a tall window shows everything without scrolling.
        function test_scrolls_only_when_the_content_does_not_fit() {
            const short_screen = createScreen({ height: 604 });
            const scroller = findChild(short_screen, "receiveScroller");
            verify(scroller.interactive);
            verify(scroller.contentHeight > 604);
            const copy = findChild(short_screen, "copyButton");
            scroller.contentY = scroller.contentHeight - scroller.height;
            const bottom = copy.mapToItem(short_screen, 0, copy.height).y;
            verify(bottom <= 604, "copy button reachable, bottom at " + bottom);

            const tall_screen = createScreen({ height: 1000 });
            const tall = findChild(tall_screen, "receiveScroller");
            verify(!tall.interactive);
            compare(tall.contentHeight, 1000);
        }

        function test_empty_qr_leaves_a_white_box() {
            const screen = createScreen({});
            const box = findChild(screen, "qrBox");
            compare(box.width, 248);
            compare(box.height, 248);
            verify(Qt.colorEqual(box.color, "#FFFFFF"));
            compare(findChild(screen, "qrImage").status, Image.Null);
            compare(findChild(screen, "balanceText").text, "XVA Balance: 0.00");
        }

        function test_qr_picture_fills_the_box_without_distortion() {
            const screen = createScreen({ qrCodeImage: tinyPng });
            const image = findChild(screen, "qrImage");
            tryCompare(image, "status", Image.Ready);
            compare(image.sourceSize, Qt.size(2, 2));
            compare(image.paintedWidth, 240);
            compare(image.paintedHeight, 240);
            const box = findChild(screen, "qrBox");
            compare(image.mapToItem(box, 0, 0), Qt.point(4, 4));
        }

        function test_address_and_balance_follow_the_properties() {
            const screen = createScreen({ walletAddress: "osv1short" });
            const address = findChild(screen, "addressText");
            compare(address.text, "osv1short");
            verify(!address.truncated);
            screen.walletAddress = "osv1" + "q".repeat(63);
            verify(address.truncated, "a long address is elided rather than wrapped");
            compare(address.lineCount, 1);
            screen.xvaBalance = "7.2500";
            compare(findChild(screen, "balanceText").text, "XVA Balance: 7.2500");
        }

        function test_copy_and_back() {
            const screen = createScreen({});
            const copySpy = spyOn(screen, "copyAddressRequested");
            const navigateSpy = spyOn(screen, "navigateRequested");
            mouseClick(findChild(screen, "copyButton"));
            compare(copySpy.count, 1);
            compare(findChild(findChild(screen, "copyButton"), "label").text, "Copy Address");
            mouseClick(findChild(screen, "backButton"));
            compare(navigateSpy.signalArguments[0][0], 1);
        }
    
        // The core answers each edit with the link (or nothing); the QR code and the copy button follow it, and
        // an emptied amount brings back the bare address.
        function test_request_amount_makes_the_link() {
            const screen = createScreen({ walletAddress: "osv1me", qrCodeImage: tinyPng });
            const requestSpy = spyOn(screen, "paymentRequested");
            const linkSpy = spyOn(screen, "copyLinkRequested");
            const addressSpy = spyOn(screen, "copyAddressRequested");
            const amount = findChild(findChild(screen, "requestAmountField"), "input");
            const memo = findChild(findChild(screen, "requestMemoField"), "input");
            compare(findChild(screen, "requestAmountField").accessibleName, "Request amount");
            compare(findChild(screen, "requestMemoField").accessibleName, "Memo of the payment request");
            compare(findChild(findChild(screen, "requestAmountField"), "placeholder").text, "Request amount");

            amount.text = "2.5";
            memo.text = "rent";
            compare(Array.from(requestSpy.signalArguments[requestSpy.count - 1]), ["2.5", "rent"]);
            // What the core sets for a valid amount.
            const linkPng = tinyPng + "#link";
            screen.paymentLink = "ostrova:osv1me?amount=2.5&memo=rent";
            screen.paymentLinkQr = linkPng;
            compare(findChild(screen, "qrImage").source.toString(), linkPng);
            compare(findChild(findChild(screen, "copyButton"), "label").text, "Copy Link");
            mouseClick(findChild(screen, "copyButton"));
            compare(linkSpy.count, 1);
            compare(addressSpy.count, 0);

            amount.text = "";
            compare(Array.from(requestSpy.signalArguments[requestSpy.count - 1]), ["", "rent"]);
            compare(findChild(screen, "qrImage").source.toString(), tinyPng);
            compare(findChild(findChild(screen, "copyButton"), "label").text, "Copy Address");
            mouseClick(findChild(screen, "copyButton"));
            compare(addressSpy.count, 1);
        }
        // What stays as it was until the user types or copies, and what shows once there is something to compare
        // the address with: the whole address, grouped by the core's rule, under the QR code.
        function test_whole_address_under_the_qr_once_there_is_a_request_or_a_copy() {
            const address = "osv" + "0123456789abcdef".repeat(4);
            const screen = createScreen({ walletAddress: address });
            const whole = findChild(screen, "wholeAddressText");
            const height = findChild(screen, "receiveScroller").contentHeight;
            verify(!whole.visible, "not shown before the user does anything");
            verify(!findChild(screen, "paymentNote").visible);
            verify(!findChild(screen, "copiedSign").visible);

            findChild(findChild(screen, "requestAmountField"), "input").text = "2.5";
            verify(whole.visible);
            compare(whole.text, "osv 01234567 89abcdef 01234567 89abcdef 01234567 89abcdef 01234567 89abcdef");
            compare(whole.text.replace(/ /g, ""), address);
            compare(whole.font.family, "monospace");
            compare(whole.Accessible.name, whole.text);
            const box = findChild(screen, "qrBox");
            tryVerify(() => whole.mapToItem(box, 0, 0).y >= box.height, 1000,
                      "under the QR code: " + whole.mapToItem(box, 0, 0).y);

            const copied = createScreen({ walletAddress: address });
            mouseClick(findChild(copied, "copyButton"));
            verify(findChild(copied, "wholeAddressText").visible, "after a copy, to compare it with the paste");
        }

        // Each Copy, of the address or of the link, says "Copied" beside the button for about two seconds, as a
        // live region; a second Copy starts the two seconds again.
        function test_copy_says_copied_for_a_moment() {
            const screen = createScreen({ walletAddress: "osv1me" });
            const sign = findChild(screen, "copiedSign");
            const button = findChild(screen, "copyButton");
            mouseClick(button);
            verify(sign.visible);
            compare(sign.text, "Copied");
            compare(sign.Accessible.role, Accessible.AlertMessage);
            compare(sign.Accessible.name, "Copied");
            wait(1200);
            mouseClick(button);
            wait(1200);
            verify(sign.visible, "the second copy restarted the time");
            tryCompare(sign, "visible", false, 10000);

            screen.paymentLink = "ostrova:osv1me?amount=1";
            findChild(findChild(screen, "requestAmountField"), "input").text = "1";
            mouseClick(button);
            verify(sign.visible, "after Copy Link as well");
        }

        // The core's reason shows while a request is typed and makes no link; it goes with the request.
        function test_note_says_why_the_qr_holds_the_bare_address() {
            const screen = createScreen({ walletAddress: "osv1me" });
            const note = findChild(screen, "paymentNote");
            const amount = findChild(findChild(screen, "requestAmountField"), "input");
            amount.text = "2,5";
            screen.paymentNote = "The QR code and the copied text hold the bare address: use a dot for decimals in the amount.";
            verify(note.visible);
            compare(note.text, screen.paymentNote);
            compare(findChild(findChild(screen, "copyButton"), "label").text, "Copy Address");
            amount.text = "";
            verify(!note.visible, "no request, no note");
        }
    }
}
