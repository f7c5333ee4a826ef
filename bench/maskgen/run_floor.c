/* The least any whole maskgen run must cost: a process that reads the picture file, replaces
 * the mask file as maskgen does (an unnamed file in the mask's directory, given a short name
 * once complete and renamed over the mask) and writes the listing to standard output, with
 * the mask's and the listing's bytes ready-made. It decodes nothing and scans nothing.
 *
 *     maskgen-floor PICTURE READY MASK
 *
 * READY holds the mask file's bytes followed by the listing's; its first line is their two
 * sizes in decimal. It is mapped, not read, so its bytes cost no copy before they are
 * written: mapping it is the one piece of work here that maskgen does not do. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int Fail(const char* what) {
  perror(what);
  return 1;
}

/* Maps a whole file, its pages in place (the page cache's own: nothing is copied); its size
 * in `size`. */
static const char* MapWhole(const char* name, size_t* size) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NULL;
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size == 0) return NULL;
  void* bytes = mmap(NULL, (size_t)info.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (bytes == MAP_FAILED) return NULL;
  *size = (size_t)info.st_size;
  return bytes;
}

static int WriteWhole(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put <= 0) return 0;
    bytes += put;
    size -= (size_t)put;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: maskgen-floor PICTURE READY MASK\n");
    return 2;
  }
  /* The picture goes through one 64 KB buffer, as maskgen streams it. */
  static char buffer[1 << 16];
  const int picture_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (picture_fd < 0) return Fail(argv[1]);
  size_t picture_size = 0;
  for (ssize_t got; (got = read(picture_fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) return Fail(argv[1]);
    picture_size += (size_t)got;
  }
  close(picture_fd);
  size_t ready_size = 0;
  const char* ready = MapWhole(argv[2], &ready_size);
  if (ready == NULL) return Fail(argv[2]);
  unsigned long mask_size = 0, listing_size = 0;
  int header = 0;
  char first_line[64] = "";
  memcpy(first_line, ready,
         ready_size < sizeof first_line - 1 ? ready_size : sizeof first_line - 1);
  if (sscanf(first_line, "%lu %lu\n%n", &mask_size, &listing_size, &header) != 2 ||
      (size_t)header + mask_size + listing_size != ready_size) {
    fprintf(stderr, "maskgen-floor: %s is not a ready-made mask and listing\n", argv[2]);
    return 2;
  }
  const char* mask_bytes = ready + header;

  const char* mask = argv[3];
  const char* slash = strrchr(mask, '/');
  char directory[4096] = ".";
  if (slash != NULL) snprintf(directory, sizeof directory, "%.*s", (int)(slash - mask), mask);
  const int directory_fd = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return Fail(directory);
  const int fd = openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("O_TMPFILE");
  if (!WriteWhole(fd, mask_bytes, mask_size)) return Fail("mask write");
  char by_number[32];
  snprintf(by_number, sizeof by_number, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, by_number, directory_fd, ".mskfloor0000", AT_SYMLINK_FOLLOW) != 0) {
    return Fail("linkat");
  }
  if (close(fd) != 0) return Fail("close");
  const char* final_name = slash == NULL ? mask : slash + 1;
  if (renameat(directory_fd, ".mskfloor0000", directory_fd, final_name) != 0) {
    return Fail("renameat");
  }
  if (!WriteWhole(1, mask_bytes + mask_size, listing_size)) return Fail("listing write");
  return picture_size == 0 ? 3 : 0;
}
