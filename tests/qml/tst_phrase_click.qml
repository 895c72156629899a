import QtQuick
import QtTest
import Ostrova.Ui

// A click anywhere in the phrase box, not only on its first line of text, puts what is typed next into the
// phrase, after what is there, and never into the server field that holds the focus at start.
Item {
    id: root

    width: 420
    height: 700

    readonly property string server: "https://node.example"

    Component {
        id: screenComponent

        LoginScreen {
            width: 420
            height: 700
            serverUrl: root.server
        }
    }

    TestCase {
        name: "PhraseClick"
        when: windowShown

        function typeText(text) {
            for (const c of text)
                keyClick(c === " " ? Qt.Key_Space : c);
        }

        function test_every_point_of_the_box_takes_the_typing() {
            const screen = createTemporaryObject(screenComponent, root, {});
            verify(screen);
            waitForRendering(screen);
            const serverField = findChild(screen, "serverField");
            const serverInput = findChild(serverField, "input");
            const box = findChild(screen, "phraseField");
            const phrase = findChild(box, "input");
            verify(serverInput && phrase);
            tryVerify(() => serverInput.activeFocus, 5000, "the server field has the focus at start");

            const points = [
                { name: "top", y: 2 },
                { name: "middle", y: box.height / 2 },
                { name: "bottom", y: box.height - 3 },
                { name: "bottom left corner", y: box.height - 3, x: 3 },
            ];
            let typed = "";
            for (const point of points) {
                // The focus back in the server field, and the caret at the start of the phrase: the click must
                // undo both.
                mouseClick(serverField, serverField.width / 2, serverField.height / 2);
                tryVerify(() => serverInput.activeFocus, 5000, point.name);
                phrase.cursorPosition = 0;
                mouseClick(box, point.x !== undefined ? point.x : box.width / 2, point.y);
                tryVerify(() => phrase.activeFocus, 5000, point.name + ": the phrase field has the focus");
                compare(phrase.cursorPosition, typed.length, point.name + ": the caret is at the end");
                const word = "abandon ";
                typeText(word);
                typed += word;
                tryCompare(phrase, "text", typed, 5000, point.name);
                compare(serverInput.text, root.server, point.name + ": nothing typed into the server field");
            }
        }
    }
}
