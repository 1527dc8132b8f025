/* The smallest program that does what a second start's hand-over does at its core: connect to a
 * Unix socket and write one message. The start benchmark holds the launcher's second start to
 * this program's time. Usage: socket_hello SOCKET-PATH MESSAGE */
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (strlen(argv[1]) >= sizeof address.sun_path) return 2;
  strcpy(address.sun_path, argv[1]);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (const struct sockaddr*)&address, sizeof address) != 0) return 1;
  size_t length = strlen(argv[2]);
  if (write(fd, argv[2], length) != (ssize_t)length) return 1;
  close(fd);
  return 0;
}
