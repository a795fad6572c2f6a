package dervo.instance;

import java.io.IOException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The side of a process that finds an editor running: it hands its requests over as a launcher does,
 * and takes back whatever the editor does not claim in time.
 */
final class HandOver {
    /** How long the running editor has to claim a request before it is taken back. */
    static final long CLAIM_MILLIS = 2000;

    private static final AtomicLong SEQUENCE = new AtomicLong();

    private HandOver() {
    }

    /**
     * Puts the requests into the inbox, waits up to claimMillis for the editor to claim them, and takes
     * back those it did not. Returns how many the editor took; the others are back with the caller.
     */
    static int send(InstanceFolder folder, List<Request> requests, long claimMillis) throws IOException {
        List<String> names = new ArrayList<>();
        for (Request request : requests) {
            names.add(post(folder, request));
        }
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(claimMillis);
        while (anyWaiting(folder, names) && System.nanoTime() - deadline < 0) {
            sleepQuietly(2);
        }
        int taken = 0;
        for (String name : names) {
            if (!takeBack(folder, name)) {
                taken++;
            }
        }
        return taken;
    }

    /** Writes a request under a name of its own into outbox/, then renames it into the inbox whole. */
    static String post(InstanceFolder folder, Request request) throws IOException {
        String name = ProcessHandle.current().pid() + "-" + Long.toHexString(System.nanoTime()) + "-"
                + SEQUENCE.incrementAndGet() + Request.NAME_SUFFIX;
        Path written = folder.outbox.resolve(name);
        Files.write(written, request.encode(), StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
        Files.move(written, folder.inbox.resolve(name), StandardCopyOption.ATOMIC_MOVE);
        return name;
    }

    /**
     * Takes a request back from the inbox unless the editor claimed it: true when this rename won (the
     * editor never sees the request), false when the request was gone, claimed.
     */
    static boolean takeBack(InstanceFolder folder, String name) throws IOException {
        Path back = folder.outbox.resolve(name + ".back");
        for (int attempt = 0;; attempt++) {
            try {
                Files.move(folder.inbox.resolve(name), back, StandardCopyOption.ATOMIC_MOVE);
            } catch (NoSuchFileException e) {
                return false;
            } catch (FileSystemException e) {
                if (attempt >= 20) {
                    throw e;
                }
                sleepQuietly(5);
                continue;
            }
            // Ours again: whether or not it can be removed now, the editor can no longer see it (a
            // leftover in outbox/ is cleared by the next editor).
            try {
                Files.delete(back);
            } catch (IOException e) {
                System.err.println("dervo.instance: could not remove " + back + ": " + e);
            }
            return true;
        }
    }

    private static boolean anyWaiting(InstanceFolder folder, List<String> names) {
        for (String name : names) {
            if (Files.exists(folder.inbox.resolve(name), LinkOption.NOFOLLOW_LINKS)) {
                return true;
            }
        }
        return false;
    }

    private static void sleepQuietly(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
