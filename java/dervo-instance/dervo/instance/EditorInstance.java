package dervo.instance;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.function.Consumer;

/**
 * One editor per install and user: the first start of the editor becomes the running editor and
 * receives the documents of every later start, which hands them over and ends.
 *
 * <p>Call {@link #start start} first thing in {@code main}, before any window:
 *
 * <pre>{@code
 * public static void main(String[] args) {
 *     if (!EditorInstance.start(args, documents -> editor().open(documents))) {
 *         return; // the running editor has the documents
 *     }
 *     // this process is the editor: open args and show the window as before
 * }
 * }</pre>
 *
 * <p>The launcher tells the editor where the hand-over happens with the system property
 * {@value #FOLDER_PROPERTY} (only when its packager turned the feature on). Without it {@code start}
 * does nothing and returns true, so the same editor runs unchanged without the feature, or when started
 * by hand.
 */
public final class EditorInstance {
    /** The system property that names the hand-over folder; the launcher sets it. */
    public static final String FOLDER_PROPERTY = "dervo.instance.folder";

    // Set once this process serves a folder. A second call must not open the lock file again: on POSIX,
    // closing any channel of a file releases every lock the process holds on it.
    private static volatile boolean serving;

    private EditorInstance() {
    }

    /**
     * Makes this process the running editor, or hands its documents to the editor that already runs.
     *
     * <p>When this process becomes the editor, {@code start} first takes every document that was
     * handed over while it started (a burst of starts while no editor ran), then watches for more, in a
     * daemon thread, for the rest of the process's life. Each document handed over later is passed to
     * {@code open}, on the AWT event thread ({@link java.awt.EventQueue#invokeLater}), as a list of one
     * absolute path; an empty list asks the editor only to come to the front. The documents of this
     * process's own {@code args} are not passed to {@code open}: the editor opens them as it always did.
     *
     * <p>When another editor runs, each argument is handed to it as a document (made absolute against
     * the current directory; with no argument, the editor is asked to come to the front), and
     * {@code start} returns false once the editor has claimed them all. An editor that claims nothing
     * within about two seconds (hung, or closing) gets nothing: the requests are taken back and
     * {@code start} returns true, so the user gets the documents in a second window. Only if that editor
     * ends while it takes several documents of one start, having claimed some of them, does this
     * process open those again too.
     *
     * <p>A hand-over folder that is not the user's alone (on POSIX: not owned by the user, or of any mode
     * but 0700, it or the folder above it) is not used: a line on standard error says why, and
     * {@code start} returns true.
     *
     * @param args the documents this process was started with: {@code main}'s arguments
     * @param open called on the event thread with the documents handed to this editor
     * @return true when this process should go on as the editor; false when the running editor took its
     *         documents and this process should end
     */
    public static boolean start(String[] args, Consumer<List<Path>> open) {
        Objects.requireNonNull(args, "args");
        Objects.requireNonNull(open, "open");
        String folderName = System.getProperty(FOLDER_PROPERTY);
        if (folderName == null || folderName.isEmpty() || serving) {
            return true;
        }
        try {
            InstanceFolder folder = InstanceFolder.prepare(Paths.get(folderName));
            FileChannel lock = RunningEditor.tryLock(folder, RunningEditor.LOCK_ATTEMPT_MILLIS);
            if (lock == null) {
                List<Request> requests = requestsFor(args);
                if (HandOver.send(folder, requests, HandOver.CLAIM_MILLIS) == requests.size()) {
                    return false;
                }
                // Not taken: the editor that held the lock may have ended meanwhile, leaving it free.
                lock = RunningEditor.tryLock(folder, 0);
                if (lock == null) {
                    System.err.println("dervo.instance: the running editor did not take the documents in time; "
                            + "this process opens them itself");
                    return true;
                }
            }
            RunningEditor.serve(folder, lock, RunningEditor.onEventThread(open));
            serving = true;
            return true;
        } catch (IOException | IllegalArgumentException e) {
            System.err.println("dervo.instance: no hand-over (" + e.getMessage() + "); this process opens its "
                    + "documents itself");
            return true;
        }
    }

    /** One request per argument, each naming the document's absolute path; one to come to the front
     *  when there is none. */
    static List<Request> requestsFor(String[] args) {
        List<Request> requests = new ArrayList<>();
        for (String argument : args) {
            Path document = Paths.get(argument).toAbsolutePath();
            requests.add(Request.open(document.toString()));
        }
        if (requests.isEmpty()) {
            requests.add(Request.front());
        }
        return requests;
    }
}
