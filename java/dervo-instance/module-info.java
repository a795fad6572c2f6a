/**
 * Hands documents to an editor that is already running: an editor calls
 * {@link dervo.instance.EditorInstance#start EditorInstance.start} first thing in {@code main}, and a
 * second start of it passes its documents to the first instead of opening a second window.
 */
module dervo.instance {
    // The documents reach the editor on the AWT event thread.
    requires java.desktop;

    exports dervo.instance;
}
