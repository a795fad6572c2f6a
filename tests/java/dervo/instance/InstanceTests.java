package dervo.instance;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;

/**
 * The hand-over library's own tests, in-process: the request parser table-tested and fuzzed, the
 * checks of folders and request files, the race of a claim against a take-back, and an editor serving a
 * folder. A plain program (the machine has no Java test library): each failed check is printed, and the
 * exit status is 1 if any failed. Argument: a scratch folder, made afresh.
 */
public final class InstanceTests {
    private static final byte[] NO_REQUEST = new byte[0];
    private static int failures;
    private static int checks;
    private static Path scratch;

    private InstanceTests() {
    }

    public static void main(String[] args) throws Exception {
        scratch = Paths.get(args[0]).toAbsolutePath();
        removeTree(scratch);
        Files.createDirectories(scratch);
        parsesTheTableOfRequests();
        rejectsEveryTruncatedRequest();
        keepsTheRequestFormUnderMutation();
        encodesWhatItParses();
        tellsRequestNames();
        readsOnlyPlainOwnBoundedFiles();
        refusesFoldersOthersCouldWriteTo();
        claimAndTakeBackNeverBothWin();
        servesWaitingAndNewRequestsOnce();
        takesBackWhatNobodyClaims();
        takesALockThatWasHeldForAnInstant();
        System.out.println(checks + " checks, " + failures + " failed");
        System.exit(failures == 0 ? 0 : 1);
    }

    // ---- the request format -------------------------------------------------------------------

    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    private static byte[] concat(byte[]... parts) {
        int length = 0;
        for (byte[] part : parts) {
            length += part.length;
        }
        byte[] all = new byte[length];
        int at = 0;
        for (byte[] part : parts) {
            System.arraycopy(part, 0, all, at, part.length);
            at += part.length;
        }
        return all;
    }

    private static byte[] openRequest(byte[] path) {
        return concat(bytes("dervo-request 1\nopen\n"), path, bytes("\n"));
    }

    /** A path of exactly the length that makes an open request of requestBytes bytes. */
    private static String pathForRequestOf(int requestBytes) {
        int overhead = openRequest(new byte[0]).length;
        char[] name = new char[requestBytes - overhead];
        Arrays.fill(name, 'a');
        name[0] = '/';
        return new String(name);
    }

    private static void parsesTheTableOfRequests() {
        String exact = pathForRequestOf(Request.MAX_BYTES);
        String over = pathForRequestOf(Request.MAX_BYTES + 1);
        // { description, request bytes, the document it names ("" for front), or NO_REQUEST: dropped }
        Object[][] table = {
            {"an open request", bytes("dervo-request 1\nopen\n/home/ana/notes.dvt\n"), "/home/ana/notes.dvt"},
            {"a path outside every code page", bytes("dervo-request 1\nopen\n/home/ana/Año 2026/編集 😀.dvt\n"),
                "/home/ana/Año 2026/編集 😀.dvt"},
            {"a Windows path", bytes("dervo-request 1\nopen\nC:\\Users\\ana\\Año\\編集.dvt\n"),
                "C:\\Users\\ana\\Año\\編集.dvt"},
            {"a carriage return inside a POSIX name", bytes("dervo-request 1\nopen\n/tmp/a\rb\n"), "/tmp/a\rb"},
            {"front", bytes("dervo-request 1\nfront\n"), ""},
            {"a request of exactly 64 KiB", openRequest(bytes(exact)), exact},
            {"a request one byte over 64 KiB", openRequest(bytes(over)), NO_REQUEST},
            {"nothing", new byte[0], NO_REQUEST},
            {"the header alone", bytes("dervo-request 1\n"), NO_REQUEST},
            {"another version", bytes("dervo-request 2\nopen\n/x\n"), NO_REQUEST},
            {"version 1 written otherwise", bytes("dervo-request 01\nopen\n/x\n"), NO_REQUEST},
            {"a blank after the version", bytes("dervo-request 1 \nopen\n/x\n"), NO_REQUEST},
            {"another protocol", bytes("Dervo-request 1\nopen\n/x\n"), NO_REQUEST},
            {"a byte order mark", bytes("\uFEFFdervo-request 1\nopen\n/x\n"), NO_REQUEST},
            {"carriage returns and line feeds", bytes("dervo-request 1\r\nopen\r\n/x\r\n"), NO_REQUEST},
            {"another action", bytes("dervo-request 1\nprint\n/x\n"), NO_REQUEST},
            {"an action in capitals", bytes("dervo-request 1\nOPEN\n/x\n"), NO_REQUEST},
            {"open without a path", bytes("dervo-request 1\nopen\n"), NO_REQUEST},
            {"open with an empty path", bytes("dervo-request 1\nopen\n\n"), NO_REQUEST},
            {"front with a path", bytes("dervo-request 1\nfront\n/x\n"), NO_REQUEST},
            {"no final line feed", bytes("dervo-request 1\nopen\n/x"), NO_REQUEST},
            {"front without its line feed", bytes("dervo-request 1\nfront"), NO_REQUEST},
            {"a second document", bytes("dervo-request 1\nopen\n/x\n/y\n"), NO_REQUEST},
            {"an empty line after", bytes("dervo-request 1\nopen\n/x\n\n"), NO_REQUEST},
            {"an empty line before", bytes("\ndervo-request 1\nopen\n/x\n"), NO_REQUEST},
            {"a NUL in the path", bytes("dervo-request 1\nopen\n/x\0y\n"), NO_REQUEST},
            {"a NUL at the end", concat(bytes("dervo-request 1\nopen\n/x\n"), new byte[] {0}), NO_REQUEST},
            {"a lone continuation byte", openRequest(new byte[] {'/', (byte) 0x80}), NO_REQUEST},
            {"an overlong slash", openRequest(new byte[] {'/', (byte) 0xC0, (byte) 0xAF}), NO_REQUEST},
            {"an encoded surrogate", openRequest(new byte[] {'/', (byte) 0xED, (byte) 0xA0, (byte) 0x80}),
                NO_REQUEST},
            {"beyond U+10FFFF", openRequest(new byte[] {'/', (byte) 0xF4, (byte) 0x90, (byte) 0x80, (byte) 0x80}),
                NO_REQUEST},
            {"a character cut short", openRequest(new byte[] {'/', (byte) 0xE7, (byte) 0xB7}), NO_REQUEST},
            {"a byte UTF-8 never uses", openRequest(new byte[] {'/', (byte) 0xFF}), NO_REQUEST},
            {"Latin-1 instead of UTF-8", openRequest(new byte[] {'/', 'A', (byte) 0xF1, 'o'}), NO_REQUEST},
        };
        for (Object[] row : table) {
            byte[] input = (byte[]) row[1];
            Request parsed = Request.parse(input, input.length);
            if (row[2] == NO_REQUEST) {
                check(parsed == null, row[0] + ": dropped");
            } else {
                String expected = (String) row[2];
                check(parsed != null && (expected.isEmpty() ? parsed.document == null : expected.equals(parsed.document)),
                        row[0] + ": parsed as " + (expected.isEmpty() ? "front" : "open"));
            }
        }
        // Only the given length counts: what lies beyond it in the buffer is not the request.
        byte[] buffer = concat(bytes("dervo-request 1\nopen\n/x\n"), bytes("garbage"));
        Request prefix = Request.parse(buffer, buffer.length - 7);
        check(prefix != null && "/x".equals(prefix.document), "a request read into a larger buffer");
        check(Request.parse(buffer, buffer.length) == null, "the same buffer, read whole, is no request");
    }

    private static void rejectsEveryTruncatedRequest() {
        byte[][] whole = {
            bytes("dervo-request 1\nopen\n/home/ana/Año/編集.dvt\n"),
            bytes("dervo-request 1\nfront\n"),
            openRequest(bytes(pathForRequestOf(Request.MAX_BYTES))),
        };
        for (byte[] request : whole) {
            check(Request.parse(request, request.length) != null, "the whole request parses");
            int dropped = 0;
            for (int length = 0; length < request.length; length++) {
                if (Request.parse(Arrays.copyOf(request, length), length) == null) {
                    dropped++;
                }
            }
            check(dropped == request.length, "every truncation of a " + request.length + "-byte request is dropped ("
                    + (request.length - dropped) + " parsed)");
        }
    }

    /** Mutated requests: the parser never throws, and whatever it accepts is exactly a request's form
     *  (encoding it again gives the same bytes). */
    private static void keepsTheRequestFormUnderMutation() {
        Random random = new Random(29);
        byte[][] seeds = {
            bytes("dervo-request 1\nopen\n/home/ana/Año/編集.dvt\n"),
            bytes("dervo-request 1\nfront\n"),
            bytes("dervo-request 1\nopen\nC:\\x\n"),
        };
        int accepted = 0;
        int thrown = 0;
        int notCanonical = 0;
        for (int round = 0; round < 200_000; round++) {
            byte[] input = mutate(random, seeds[random.nextInt(seeds.length)]);
            try {
                Request parsed = Request.parse(input, input.length);
                if (parsed != null) {
                    accepted++;
                    if (!Arrays.equals(parsed.encode(), input)) {
                        notCanonical++;
                    }
                }
            } catch (RuntimeException e) {
                thrown++;
            }
        }
        check(thrown == 0, "mutated requests: the parser threw " + thrown + " times");
        check(notCanonical == 0, "mutated requests: " + notCanonical + " accepted that are not a request's form");
        // Changes within the path keep a request: the fuzzing reached the accepting side too.
        check(accepted > 0, "mutated requests: some still valid were accepted");
    }

    private static byte[] mutate(Random random, byte[] seed) {
        byte[] bytes = seed.clone();
        int edits = 1 + random.nextInt(4);
        for (int edit = 0; edit < edits; edit++) {
            int at = bytes.length == 0 ? 0 : random.nextInt(bytes.length);
            switch (random.nextInt(4)) {
                case 0:
                    if (bytes.length > 0) {
                        bytes[at] = (byte) random.nextInt(256);
                    }
                    break;
                case 1:
                    bytes = concat(Arrays.copyOf(bytes, at), new byte[] {(byte) random.nextInt(256)},
                            Arrays.copyOfRange(bytes, at, bytes.length));
                    break;
                case 2:
                    if (bytes.length > 0) {
                        bytes = concat(Arrays.copyOf(bytes, at), Arrays.copyOfRange(bytes, at + 1, bytes.length));
                    }
                    break;
                default:
                    bytes = Arrays.copyOf(bytes, at);
                    break;
            }
        }
        return bytes;
    }

    /** Random documents of every kind of character round-trip through a request's bytes. */
    private static void encodesWhatItParses() {
        Random random = new Random(11);
        int mismatches = 0;
        for (int round = 0; round < 5_000; round++) {
            StringBuilder path = new StringBuilder("/");
            int length = random.nextInt(300);
            while (path.length() < length) {
                int codePoint = random.nextInt(0x110000);
                if (codePoint == '\n' || codePoint == 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
                    continue;
                }
                path.appendCodePoint(codePoint);
            }
            byte[] encoded = Request.open(path.toString()).encode();
            Request parsed = Request.parse(encoded, encoded.length);
            if (parsed == null || !path.toString().equals(parsed.document)) {
                mismatches++;
            }
        }
        check(mismatches == 0, "random documents round-trip through requests (" + mismatches + " did not)");
        byte[] front = Request.front().encode();
        check(Arrays.equals(front, bytes("dervo-request 1\nfront\n")), "a front request's bytes");
    }

    private static void tellsRequestNames() {
        Object[][] table = {
            {"4711-1a2b-1.request", true}, {"1-x.request", true}, {"12-.request", true},
            {"4711-1a2b-1.request.back", false}, {"-1.request", false}, {"x12-1.request", false},
            {"4711.request", false}, {"4711-1a2b", false}, {".request", false}, {"", false},
            {"4711-1.Request", false}, {"lock", false},
        };
        for (Object[] row : table) {
            check(Request.isRequestName((String) row[0]) == (Boolean) row[1], "the name \"" + row[0] + "\" is "
                    + ((Boolean) row[1] ? "" : "not ") + "a request's");
        }
    }

    // ---- files and folders --------------------------------------------------------------------

    private static boolean posix() {
        return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
    }

    /** Whether this process may give files away (root): the tests of another user's files need it. */
    private static boolean mayChangeOwners() throws IOException {
        Path probe = Files.createTempFile(scratch, "owner", ".probe");
        try {
            Files.setOwner(probe, otherUser());
            return true;
        } catch (IOException | UnsupportedOperationException e) {
            return false;
        } finally {
            Files.deleteIfExists(probe);
        }
    }

    private static UserPrincipal otherUser() throws IOException {
        return FileSystems.getDefault().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
    }

    private static final class Received implements RunningEditor.Receiver {
        final BlockingQueue<List<Path>> documents = new LinkedBlockingQueue<>();

        @Override
        public void receive(List<Path> documents) {
            this.documents.add(documents);
        }

        List<Path> next(long millis) throws InterruptedException {
            return documents.poll(millis, TimeUnit.MILLISECONDS);
        }
    }

    private static void readsOnlyPlainOwnBoundedFiles() throws Exception {
        InstanceFolder folder = InstanceFolder.prepare(scratch.resolve("reading/product/editor"));
        Received received = new Received();
        RunningEditor editor = editorOver(folder, received);
        Path claimed = folder.claimed.resolve("1-good.request");
        Files.write(claimed, bytes("dervo-request 1\nopen\n/home/ana/x.dvt\n"));
        editor.readQuietly(claimed);
        check(List.of(Paths.get("/home/ana/x.dvt")).equals(received.next(0)), "a good request is opened");
        check(!Files.exists(claimed), "a read request is removed");

        Path relative = folder.claimed.resolve("1-relative.request");
        Files.write(relative, bytes("dervo-request 1\nopen\nx.dvt\n"));
        editor.readQuietly(relative);
        check(received.next(0) == null && !Files.exists(relative), "a relative path is dropped");

        // Ten mebibytes of a valid start: only a request's bound plus one byte is read, and it is dropped.
        Path huge = folder.claimed.resolve("1-huge.request");
        byte[] start = bytes("dervo-request 1\nopen\n/");
        byte[] content = Arrays.copyOf(start, 10 << 20);
        Arrays.fill(content, start.length, content.length, (byte) 'a');
        Files.write(huge, content);
        editor.readQuietly(huge);
        check(received.next(0) == null && !Files.exists(huge), "an oversized request is dropped");

        if (posix()) {
            Path target = scratch.resolve("elsewhere.request");
            Files.write(target, bytes("dervo-request 1\nopen\n/home/ana/linked.dvt\n"));
            Path link = folder.claimed.resolve("1-link.request");
            Files.createSymbolicLink(link, target);
            editor.readQuietly(link);
            check(received.next(0) == null, "a link to a request is not followed");
            check(!Files.exists(link, LinkOption.NOFOLLOW_LINKS) && Files.exists(target),
                    "the link is removed, the file it names is left alone");

            // A named pipe by a request's name would block a reader that opened it.
            Path fifo = folder.inbox.resolve("1-fifo.request");
            int made = new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor();
            check(made == 0, "mkfifo made a named pipe");
            editor.claimWaiting();
            check(received.next(0) == null, "a named pipe in the inbox is dropped unread");

            if (mayChangeOwners()) {
                Path foreign = folder.inbox.resolve("1-foreign.request");
                Files.write(foreign, bytes("dervo-request 1\nopen\n/home/ana/foreign.dvt\n"));
                Files.setOwner(foreign, otherUser());
                editor.claimWaiting();
                check(received.next(0) == null, "another user's request is not opened");
                check(!Files.exists(folder.claimed.resolve("1-foreign.request")), "another user's request is removed");
            } else {
                System.out.println("skipped: requests of another user (giving a file away needs root)");
            }
        }
    }

    private static void refusesFoldersOthersCouldWriteTo() throws Exception {
        Path fresh = scratch.resolve("folders/fresh/product/editor");
        InstanceFolder made = InstanceFolder.prepare(fresh);
        check(Files.isDirectory(made.inbox) && Files.isDirectory(made.outbox) && Files.isDirectory(made.claimed),
                "a missing folder is made with its sub-folders");
        if (!posix()) {
            return;
        }
        check("rwx------".equals(mode(fresh)) && "rwx------".equals(mode(fresh.getParent())),
                "the folder and its product folder are made of mode 0700");

        List<Path> unusable = new ArrayList<>();
        Path open = scratch.resolve("folders/open/product/editor");
        Files.createDirectories(open);
        Files.setPosixFilePermissions(open.getParent(), PosixFilePermissions.fromString("rwx------"));
        Files.setPosixFilePermissions(open, PosixFilePermissions.fromString("rwxr-xr-x"));
        unusable.add(open);

        Path openProduct = scratch.resolve("folders/open-product/product/editor");
        Files.createDirectories(openProduct);
        Files.setPosixFilePermissions(openProduct, PosixFilePermissions.fromString("rwx------"));
        Files.setPosixFilePermissions(openProduct.getParent(), PosixFilePermissions.fromString("rwxrwxrwx"));
        unusable.add(openProduct);

        Path linked = scratch.resolve("folders/linked/product/editor");
        Files.createDirectories(linked.getParent());
        Files.setPosixFilePermissions(linked.getParent(), PosixFilePermissions.fromString("rwx------"));
        Files.createSymbolicLink(linked, fresh);
        unusable.add(linked);

        Path file = scratch.resolve("folders/file/product/editor");
        Files.createDirectories(file.getParent());
        Files.setPosixFilePermissions(file.getParent(), PosixFilePermissions.fromString("rwx------"));
        Files.write(file, new byte[0]);
        unusable.add(file);

        if (mayChangeOwners()) {
            Path foreign = scratch.resolve("folders/foreign/product/editor");
            InstanceFolder.prepare(foreign);
            Files.setOwner(foreign, otherUser());
            unusable.add(foreign);
            Path foreignProduct = scratch.resolve("folders/foreign-product/product/editor");
            InstanceFolder.prepare(foreignProduct);
            Files.setOwner(foreignProduct.getParent(), otherUser());
            unusable.add(foreignProduct);
        } else {
            System.out.println("skipped: folders of another user (giving a folder away needs root)");
        }
        for (Path folder : unusable) {
            boolean refused = false;
            try {
                InstanceFolder.prepare(folder);
            } catch (InstanceFolder.UnusableFolderException e) {
                refused = true;
            }
            check(refused, scratch.relativize(folder) + " is refused");
            check(!Files.exists(folder.resolve("lock"), LinkOption.NOFOLLOW_LINKS),
                    scratch.relativize(folder) + ": nothing is made in it");
        }
        // Through the library's entry: an editor so started goes on, using nothing of the folder.
        System.setProperty(EditorInstance.FOLDER_PROPERTY, open.toString());
        try {
            check(EditorInstance.start(new String[] {"/x.dvt"}, documents -> { }), "start goes on without the folder");
            check(!Files.exists(open.resolve("lock")) && !Files.exists(open.resolve("inbox")),
                    "start makes nothing in a folder of mode 0755");
        } finally {
            System.clearProperty(EditorInstance.FOLDER_PROPERTY);
        }
    }

    private static String mode(Path folder) throws IOException {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(folder, LinkOption.NOFOLLOW_LINKS));
    }

    // ---- the hand-over ------------------------------------------------------------------------

    /** The editor's claim and the launcher's take-back of the same request, started together: exactly
     *  one of the two wins, every time. */
    private static void claimAndTakeBackNeverBothWin() throws Exception {
        InstanceFolder folder = InstanceFolder.prepare(scratch.resolve("race/product/editor"));
        CyclicBarrier together = new CyclicBarrier(2);
        AtomicReference<Path> claimed = new AtomicReference<>();
        int claims = 0;
        int takeBacks = 0;
        int wrong = 0;
        for (int round = 0; round < 2_000; round++) {
            String name = HandOver.post(folder, Request.open("/race/" + round));
            claimed.set(null);
            Thread editor = new Thread(() -> {
                try {
                    together.await();
                    claimed.set(RunningEditor.claim(folder.inbox.resolve(name), folder.claimed));
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            });
            editor.start();
            together.await();
            boolean tookBack = HandOver.takeBack(folder, name);
            editor.join();
            boolean editorHasIt = claimed.get() != null;
            if (editorHasIt == tookBack) {
                wrong++;
            }
            if (editorHasIt) {
                claims++;
                Files.delete(claimed.get());
            } else {
                takeBacks++;
            }
        }
        check(wrong == 0, "claim against take-back: " + wrong + " rounds where both or neither won");
        check(isEmpty(folder.inbox) && isEmpty(folder.outbox) && isEmpty(folder.claimed),
                "claim against take-back: nothing is left in the folder");
        System.out.println("claim against take-back: the editor won " + claims + " rounds, the launcher " + takeBacks);
    }

    /**
     * An editor serving a folder: the requests that waited (oldest first) and the one a crashed editor
     * left claimed, before serve returns; then each new one as it arrives; every one once; a request
     * of another form dropped and removed, files of other names left alone.
     */
    private static void servesWaitingAndNewRequestsOnce() throws Exception {
        InstanceFolder folder = InstanceFolder.prepare(scratch.resolve("serving/product/editor"));
        Files.write(folder.claimed.resolve("7-left.request"), Request.open("/left.dvt").encode());
        HandOver.post(folder, Request.open("/first.dvt"));
        Thread.sleep(20);
        HandOver.post(folder, Request.front());
        Files.write(folder.inbox.resolve("7-bad.request"), bytes("dervo-request 1\nopen\n/bad\n\n"));
        Files.write(folder.inbox.resolve("notes.txt"), bytes("not a request"));
        Files.write(folder.starting, new byte[0]);

        Received received = new Received();
        java.nio.channels.FileChannel lock = RunningEditor.tryLock(folder, 0);
        check(lock != null, "the lock of a free folder is taken at once");
        RunningEditor.serve(folder, lock, received);
        List<List<Path>> beforeReturn = new ArrayList<>();
        received.documents.drainTo(beforeReturn);
        check(List.of(List.of(Paths.get("/left.dvt")), List.of(Paths.get("/first.dvt")), List.of())
                .equals(beforeReturn), "waiting requests are taken before serve returns, oldest first: " + beforeReturn);
        check(!Files.exists(folder.starting), "the launcher's starting mark is removed");
        check(String.valueOf(ProcessHandle.current().pid()).equals(
                new String(Files.readAllBytes(folder.pid), StandardCharsets.US_ASCII).trim()), "the pid file");
        check(isEmpty(folder.claimed) && Files.exists(folder.inbox.resolve("notes.txt"))
                && !Files.exists(folder.inbox.resolve("7-bad.request")),
                "the bad request is removed, the file of another name left");

        for (int i = 0; i < 20; i++) {
            HandOver.post(folder, Request.open("/later-" + i + ".dvt"));
        }
        List<Path> later = new ArrayList<>();
        for (int i = 0; i < 20; i++) {
            List<Path> one = received.next(5_000);
            if (one == null) {
                break;
            }
            later.addAll(one);
        }
        check(later.size() == 20 && new java.util.HashSet<>(later).size() == 20,
                "twenty later requests arrive, each once: " + later.size());
        check(received.next(300) == null, "nothing arrives twice");

        // Another process's lock attempt while this one holds it: the lock is held.
        Process other = new ProcessBuilder(Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-cp", System.getProperty("java.class.path"), LockProbe.class.getName(), folder.folder.toString())
                .inheritIO().start();
        check(other.waitFor() == 3, "another process finds the editor's lock held");
    }

    private static void takesBackWhatNobodyClaims() throws Exception {
        InstanceFolder folder = InstanceFolder.prepare(scratch.resolve("unclaimed/product/editor"));
        long started = System.nanoTime();
        int taken = HandOver.send(folder, List.of(Request.open("/a.dvt"), Request.front()), 150);
        long millis = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - started);
        check(taken == 0, "no editor claims: nothing is taken");
        check(millis >= 150 && millis < 2_000, "the take-back comes after the bound: " + millis + " ms");
        check(isEmpty(folder.inbox) && isEmpty(folder.outbox), "no request is left behind");
    }

    // A launcher's test of the lock holds it for an instant: an editor that starts just then is still the
    // editor, not a second one that hands its documents to nobody.
    private static void takesALockThatWasHeldForAnInstant() throws Exception {
        InstanceFolder folder = InstanceFolder.prepare(scratch.resolve("instant/product/editor"));
        Path holding = scratch.resolve("instant/holding");
        Process holder = new ProcessBuilder(Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-cp", System.getProperty("java.class.path"), LockHolder.class.getName(), folder.folder.toString(),
                holding.toString(), "200").inheritIO().start();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (!Files.exists(holding) && System.nanoTime() - deadline < 0) {
            Thread.sleep(1);
        }
        check(Files.exists(holding), "the other process holds the lock");
        long started = System.nanoTime();
        java.nio.channels.FileChannel lock = RunningEditor.tryLock(folder, RunningEditor.LOCK_ATTEMPT_MILLIS);
        long millis = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - started);
        check(lock != null, "a lock held for 200 ms, then let go, is taken: " + millis + " ms");
        check(millis >= 50, "the lock was still held when the first attempt was made: " + millis + " ms");
        check(holder.waitFor() == 0, "the other process held the lock and let it go");
    }

    /** Run in a process of its own: holds the folder's lock, says so through a file, and lets it go after
     *  the given milliseconds. */
    static final class LockHolder {
        private LockHolder() {
        }

        public static void main(String[] args) throws Exception {
            InstanceFolder folder = InstanceFolder.prepare(Paths.get(args[0]));
            java.nio.channels.FileChannel lock = RunningEditor.tryLock(folder, 0);
            if (lock == null) {
                System.exit(1);
            }
            Files.write(Paths.get(args[1]), new byte[0]);
            Thread.sleep(Long.parseLong(args[2]));
            System.exit(0);
        }
    }

    /** Run in a process of its own: exit status 3 when the folder's lock is held by another process. */
    static final class LockProbe {
        private LockProbe() {
        }

        public static void main(String[] args) throws IOException {
            InstanceFolder folder = InstanceFolder.prepare(Paths.get(args[0]));
            System.exit(RunningEditor.tryLock(folder, 100) == null ? 3 : 0);
        }
    }

    // ---- helpers ------------------------------------------------------------------------------

    private static RunningEditor editorOver(InstanceFolder folder, RunningEditor.Receiver receiver) {
        return new RunningEditor(folder, receiver);
    }

    private static boolean isEmpty(Path folder) throws IOException {
        try (var entries = Files.list(folder)) {
            return entries.findAny().isEmpty();
        }
    }

    private static void check(boolean condition, String what) {
        checks++;
        if (!condition) {
            failures++;
            System.out.println("FAILED: " + what);
        }
    }

    private static void removeTree(Path root) throws IOException {
        if (!Files.exists(root, LinkOption.NOFOLLOW_LINKS)) {
            return;
        }
        try (var paths = Files.walk(root)) {
            for (Path path : paths.sorted((a, b) -> b.compareTo(a)).toArray(Path[]::new)) {
                Files.delete(path);
            }
        }
    }
}
