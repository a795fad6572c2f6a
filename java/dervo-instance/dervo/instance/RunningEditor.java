package dervo.instance;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.ClosedWatchServiceException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.StandardWatchEventKinds;
import java.nio.file.WatchKey;
import java.nio.file.WatchService;
import java.nio.file.attribute.FileTime;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;

/**
 * The editor's side: the lock it holds for its whole life, and the inbox it claims requests from.
 */
final class RunningEditor {
    /** How long the lock is tried before another editor is taken to hold it: a launcher that tests it
     *  holds it for a moment only (on Windows its test locks the first byte and unlocks it again), and a
     *  launcher slowed down by a busy machine may hold it for longer than a scheduler's slice. */
    static final long LOCK_ATTEMPT_MILLIS = 500;
    /** The inbox is read again this often even without a change notification, in case one was lost. */
    static final long RESCAN_MILLIS = 3000;
    /** Where the JDK's watch service only polls (it does on macOS, every ten seconds), the inbox is read
     *  this often instead, well within a launcher's bound. */
    static final long POLLING_RESCAN_MILLIS = 100;
    /** A file in outbox/ older than this was left by a launcher that ended between its steps. */
    static final long STALE_OUTBOX_MILLIS = 60_000;

    /** What takes a claimed request's documents: the editor's callback, on the event thread. */
    interface Receiver {
        void receive(List<Path> documents);
    }

    // Held for the life of the process: a lock's channel that is collected releases the lock.
    private static final List<Object> HELD = new ArrayList<>();

    private final InstanceFolder folder;
    private final Receiver receiver;

    RunningEditor(InstanceFolder folder, Receiver receiver) {
        this.folder = folder;
        this.receiver = receiver;
    }

    /**
     * Takes the lock, trying for a moment; null when another process holds it, so an editor is running.
     * The channel stays open, and the lock held, until the process ends.
     */
    static FileChannel tryLock(InstanceFolder folder, long attemptMillis) throws IOException {
        FileChannel channel = FileChannel.open(folder.lock, StandardOpenOption.CREATE, StandardOpenOption.READ,
                StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(attemptMillis);
        try {
            while (true) {
                FileLock lock = channel.tryLock();
                if (lock != null) {
                    synchronized (HELD) {
                        HELD.add(channel);
                        HELD.add(lock);
                    }
                    return channel;
                }
                if (System.nanoTime() - deadline >= 0) {
                    channel.close();
                    return null;
                }
                Thread.sleep(5);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            channel.close();
            return null;
        } catch (IOException | RuntimeException e) {
            channel.close();
            throw e;
        }
    }

    /**
     * Makes this process the editor, its lock held: writes its process id, ends a launcher's start,
     * takes every request left waiting (before any window is shown) and watches for new ones.
     */
    static void serve(InstanceFolder folder, FileChannel lock, Receiver receiver) throws IOException {
        try {
            startServing(folder, lock, receiver);
        } catch (IOException | RuntimeException e) {
            // An editor that holds the lock but cannot claim would cost every launcher the bounded wait:
            // this one lets go, and runs as if the feature were off.
            synchronized (HELD) {
                HELD.remove(lock);
            }
            lock.close();
            throw e;
        }
    }

    private static void startServing(InstanceFolder folder, FileChannel lock, Receiver receiver) throws IOException {
        String pid = ProcessHandle.current().pid() + "\n";
        byte[] pidBytes = pid.getBytes(StandardCharsets.US_ASCII);
        lock.truncate(0);
        lock.write(ByteBuffer.wrap(pidBytes), 0);
        writePid(folder, pidBytes);
        try {
            Files.deleteIfExists(folder.starting);
        } catch (IOException e) {
            // A launcher's mark held open for a moment on Windows: it goes stale on its own.
            System.err.println("dervo.instance: could not remove " + folder.starting + ": " + e);
        }

        RunningEditor editor = new RunningEditor(folder, receiver);
        editor.removeStaleOutbox();
        // Watched before the first reading, so that a request arriving in between is seen by one or
        // the other.
        WatchService watcher = folder.inbox.getFileSystem().newWatchService();
        folder.inbox.register(watcher, StandardWatchEventKinds.ENTRY_CREATE);
        // A previous editor that ended between claiming a request and reading it left it in claimed/:
        // that document was never opened.
        for (Path left : editor.waiting(folder.claimed)) {
            editor.readQuietly(left);
        }
        editor.claimWaiting();
        Thread thread = new Thread(() -> editor.watch(watcher), "dervo-instance-inbox");
        thread.setDaemon(true);
        thread.start();
    }

    /**
     * Writes the process id file. On Windows the lock keeps every other process from reading the
     * locked file: the process id is read from a file of its own, written whole. A launcher may be
     * reading the old one, which on Windows denies the rename for a moment; the process id only lets
     * the editor come to the front and names it in the report, so a failure here stops nothing.
     */
    private static void writePid(InstanceFolder folder, byte[] pidBytes) {
        Path partial = folder.folder.resolve("pid.new");
        for (int attempt = 0; attempt < 20; attempt++) {
            try {
                Files.write(partial, pidBytes);
                Files.move(partial, folder.pid, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
                return;
            } catch (IOException e) {
                if (attempt == 19) {
                    System.err.println("dervo.instance: could not write " + folder.pid + ": " + e);
                }
                sleepQuietly(5);
            }
        }
    }

    /** Claims every request in the inbox, oldest first. One that cannot be claimed now (on Windows,
     *  held open by another program) waits for the next reading of the inbox. */
    void claimWaiting() throws IOException {
        for (Path request : waiting(folder.inbox)) {
            Path claimed;
            try {
                claimed = claim(request, folder.claimed);
            } catch (IOException e) {
                System.err.println("dervo.instance: could not claim " + request.getFileName() + " yet: " + e);
                continue;
            }
            if (claimed != null) {
                readQuietly(claimed);
            }
        }
    }

    /**
     * Claims a request by renaming it out of the inbox; null when it is gone (its launcher took it back
     * first). Only one of the two renames can succeed.
     */
    static Path claim(Path request, Path claimedFolder) throws IOException {
        Path target = claimedFolder.resolve(request.getFileName());
        for (int attempt = 0;; attempt++) {
            try {
                Files.move(request, target, StandardCopyOption.ATOMIC_MOVE);
                return target;
            } catch (NoSuchFileException e) {
                return null;
            } catch (FileSystemException e) {
                // On Windows a scanner that opened the new file for a moment denies the rename briefly.
                if (attempt >= 20) {
                    throw e;
                }
                sleepQuietly(5);
            }
        }
    }

    /**
     * Reads, checks and removes a claimed request, then hands its documents to the editor. Removed
     * before they are handed on: a request still in claimed/ was never opened. One that cannot be read
     * (a folder by a request's name, say) is left, and spoils no other.
     */
    void readQuietly(Path claimed) {
        try {
            Request request = readRequest(claimed);
            Files.deleteIfExists(claimed);
            List<Path> documents = request == null ? null : documentsOf(request);
            if (documents != null) {
                receiver.receive(documents);
            }
        } catch (IOException e) {
            System.err.println("dervo.instance: dropped " + claimed.getFileName() + ": " + e);
        }
    }

    /** The request in a claimed file, or null when it is not one: not a plain file of the user's,
     *  larger than a request may be, or not of the request's form. Reads at most one byte too many. */
    Request readRequest(Path claimed) throws IOException {
        if (!folder.isOwnPlainFile(claimed)) {
            return null;
        }
        byte[] bytes = new byte[Request.MAX_BYTES + 1];
        int length = 0;
        try (InputStream in = Files.newInputStream(claimed, LinkOption.NOFOLLOW_LINKS)) {
            int count;
            while (length < bytes.length && (count = in.read(bytes, length, bytes.length - length)) > 0) {
                length += count;
            }
        }
        return Request.parse(bytes, length);
    }

    /** The documents of a request as paths (none: come to the front); null for a path this platform
     *  cannot name, or one that is not absolute. */
    static List<Path> documentsOf(Request request) {
        if (request.document == null) {
            return List.of();
        }
        try {
            Path document = Paths.get(request.document);
            return document.isAbsolute() ? List.of(document) : null;
        } catch (InvalidPathException e) {
            return null;
        }
    }

    /** The requests in a folder, oldest first. */
    List<Path> waiting(Path inFolder) throws IOException {
        List<Path> requests = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(inFolder)) {
            for (Path entry : entries) {
                if (Request.isRequestName(entry.getFileName().toString())) {
                    requests.add(entry);
                }
            }
        }
        requests.sort(Comparator.comparing(RunningEditor::modified).thenComparing(Path::getFileName));
        return requests;
    }

    private void watch(WatchService watcher) {
        long rescanMillis = watcher.getClass().getName().contains("Polling") ? POLLING_RESCAN_MILLIS : RESCAN_MILLIS;
        while (true) {
            try {
                WatchKey key = watcher.poll(rescanMillis, TimeUnit.MILLISECONDS);
                if (key != null) {
                    // The events only wake the reader: a rename of several files may come as one event,
                    // or as an overflow, and the folder itself says what is waiting.
                    key.pollEvents();
                    key.reset();
                }
                claimWaiting();
            } catch (InterruptedException | ClosedWatchServiceException e) {
                return;
            } catch (IOException | RuntimeException e) {
                System.err.println("dervo.instance: reading requests: " + e);
                sleepQuietly(100);
            }
        }
    }

    private void removeStaleOutbox() throws IOException {
        long now = System.currentTimeMillis();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder.outbox)) {
            for (Path entry : entries) {
                try {
                    if (now - modified(entry).toMillis() > STALE_OUTBOX_MILLIS) {
                        Files.deleteIfExists(entry);
                    }
                } catch (IOException e) {
                    // Not a file a launcher left: not ours to clear away.
                }
            }
        }
    }

    private static FileTime modified(Path file) {
        try {
            return Files.getLastModifiedTime(file, LinkOption.NOFOLLOW_LINKS);
        } catch (IOException e) {
            // Gone meanwhile: its place in the order no longer matters.
            return FileTime.fromMillis(0);
        }
    }

    private static void sleepQuietly(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    static Receiver onEventThread(Consumer<List<Path>> open) {
        return documents -> java.awt.EventQueue.invokeLater(() -> open.accept(documents));
    }
}
