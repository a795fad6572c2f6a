package dervo.instance;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Set;

/**
 * The folder of one install's running editor and what it holds. On POSIX the folder and the product
 * folder above it must be the user's alone (owned by the effective user, of mode 0700): anyone else who
 * could write there could hand the editor documents, or read which ones it opens.
 */
final class InstanceFolder {
    final Path folder;
    final Path lock;
    final Path pid;
    final Path starting;
    final Path inbox;
    final Path outbox;
    final Path claimed;
    /** The effective user, on POSIX; null where files have no POSIX owner (Windows). */
    final UserPrincipal user;

    private InstanceFolder(Path folder, UserPrincipal user) {
        this.folder = folder;
        this.lock = folder.resolve("lock");
        this.pid = folder.resolve("pid");
        this.starting = folder.resolve("starting");
        this.inbox = folder.resolve("inbox");
        this.outbox = folder.resolve("outbox");
        this.claimed = folder.resolve("claimed");
        this.user = user;
    }

    /** Thrown when the folder exists but is not the user's alone; nothing in it is used then. */
    static final class UnusableFolderException extends IOException {
        private static final long serialVersionUID = 1L;

        UnusableFolderException(String message) {
            super(message);
        }
    }

    /**
     * The folder, made with its product folder where missing (mode 0700 on POSIX) and checked, with its
     * three sub-folders. Throws UnusableFolderException for a folder that another user could write to.
     */
    static InstanceFolder prepare(Path folder) throws IOException {
        Path absolute = folder.toAbsolutePath().normalize();
        boolean posix = FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
        UserPrincipal user = posix ? effectiveUser() : null;
        Path product = absolute.getParent();
        if (product != null) {
            // Above the product folder, folders as the user's own files are made (~/.local/state).
            if (product.getParent() != null) {
                Files.createDirectories(product.getParent());
            }
            makeOwnFolder(product, user);
        }
        makeOwnFolder(absolute, user);
        InstanceFolder result = new InstanceFolder(absolute, user);
        makeOwnFolder(result.inbox, user);
        makeOwnFolder(result.outbox, user);
        makeOwnFolder(result.claimed, user);
        return result;
    }

    /** Whether a file in the folder may be read as a request: a plain file (not a link), and on POSIX
     *  one of the user's. */
    boolean isOwnPlainFile(Path file) throws IOException {
        if (user == null) {
            return Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS);
        }
        PosixFileAttributes attributes = Files.readAttributes(file, PosixFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
        return attributes.isRegularFile() && attributes.owner().equals(user);
    }

    private static void makeOwnFolder(Path folder, UserPrincipal user) throws IOException {
        try {
            if (user == null) {
                Files.createDirectory(folder);
            } else {
                FileAttribute<Set<PosixFilePermission>> mode = PosixFilePermissions.asFileAttribute(
                        PosixFilePermissions.fromString("rwx------"));
                Files.createDirectory(folder, mode);
            }
        } catch (FileAlreadyExistsException e) {
            // Made before, by an editor or a launcher: checked below like one made now.
        }
        checkOwnFolder(folder, user);
    }

    /** Refuses a folder that is a link, not a folder, another user's, or open to the group or others. */
    static void checkOwnFolder(Path folder, UserPrincipal user) throws IOException {
        if (user == null) {
            if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
                throw new UnusableFolderException(folder + " is not a folder");
            }
            return;
        }
        PosixFileAttributes attributes = Files.readAttributes(folder, PosixFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
        if (!attributes.isDirectory()) {
            throw new UnusableFolderException(folder + " is not a folder");
        }
        if (!attributes.owner().equals(user)) {
            throw new UnusableFolderException(folder + " belongs to " + attributes.owner().getName() + ", not to "
                    + user.getName());
        }
        Set<PosixFilePermission> permissions = attributes.permissions();
        if (!PosixFilePermissions.fromString("rwx------").equals(permissions)) {
            throw new UnusableFolderException(folder + " has the mode " + PosixFilePermissions.toString(permissions)
                    + ", not rwx------");
        }
    }

    /**
     * The effective user, as the owner of a file this process makes: the JDK names no user id of its
     * own, and user.name is the real user's name, which need not be the one whose files these are.
     */
    static UserPrincipal effectiveUser() throws IOException {
        Path probe;
        try {
            probe = Files.createTempFile("dervo-instance-", ".owner");
        } catch (IOException e) {
            // No temporary folder to write to: the user by name, which is the effective one but for a
            // program run set-user-id.
            return FileSystems.getDefault().getUserPrincipalLookupService()
                    .lookupPrincipalByName(System.getProperty("user.name"));
        }
        try {
            return Files.getOwner(probe, LinkOption.NOFOLLOW_LINKS);
        } finally {
            Files.deleteIfExists(probe);
        }
    }
}
