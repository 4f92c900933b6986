// The console on POSIX: standard output and standard error are pipes that
// nobody reads, and the program prints on; it is never held, the lines it
// could not write are counted, and the count is told once they are read.
#include "console.h"
#include "ts_wait.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string LeerTodo(int fd) {
    std::string got;
    char buf[65536];
    for (;;) {
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0)
            return got;
        got.append(buf, static_cast<size_t>(r));
    }
}

TEST(Console, ALineNobodyReadsNeverHoldsTheProgram) {
    int fuera[2];
    int errores[2];
    int listo[2]; // the child says it has printed everything
    int sigue[2]; // the parent has drained the pipes
    ASSERT_EQ(pipe(fuera), 0);
    ASSERT_EQ(pipe(errores), 0);
    ASSERT_EQ(pipe(listo), 0);
    ASSERT_EQ(pipe(sigue), 0);
    const pid_t hijo = fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        dup2(fuera[1], STDOUT_FILENO);
        dup2(errores[1], STDERR_FILENO);
        AbrirConsola();
        const std::string linea(100, 'x');
        // Far more than a pipe holds, on both.
        for (int i = 0; i < 20000; i++) {
            printf("%s %d\n", linea.c_str(), i);
            fprintf(stderr, "kelvane: %s %d\n", linea.c_str(), i);
        }
        if (write(listo[1], "1", 1) != 1)
            _exit(3);
        char c = 0;
        if (read(sigue[0], &c, 1) != 1)
            _exit(4);
        printf("last\n");
        fprintf(stderr, "kelvane: last\n");
        fflush(stdout);
        _exit(0);
    }
    close(fuera[1]);
    close(errores[1]);
    close(listo[1]);
    close(sigue[0]);
    // The child finishes its lines though nobody reads them.
    char c = 0;
    bool hecho = false;
    fcntl(listo[0], F_SETFL, O_NONBLOCK);
    EXPECT_TRUE(ts::wait_until([&] { return read(listo[0], &c, 1) == 1; }, 10000)) << "held";
    hecho = c == '1';
    fcntl(fuera[0], F_SETFL, O_NONBLOCK);
    fcntl(errores[0], F_SETFL, O_NONBLOCK);
    const std::string antesFuera = LeerTodo(fuera[0]);
    const std::string antesErrores = LeerTodo(errores[0]);
    fcntl(fuera[0], F_SETFL, 0);
    fcntl(errores[0], F_SETFL, 0);
    EXPECT_TRUE(write(sigue[1], "1", 1) == 1);
    close(sigue[1]);
    const std::string luegoFuera = LeerTodo(fuera[0]);
    const std::string luegoErrores = LeerTodo(errores[0]);
    int estado = 0;
    ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    ASSERT_TRUE(hecho);
    // What went out are whole lines, from the first on.
    EXPECT_EQ(antesFuera.rfind(std::string(100, 'x') + " 0\n", 0), 0u);
    EXPECT_EQ(antesErrores.rfind("kelvane: " + std::string(100, 'x') + " 0\n", 0), 0u);
    EXPECT_LT(antesFuera.size(), 20000u * 105u);
    // Then the count of those dropped, then the lines printed after.
    for (const std::string* s : {&luegoFuera, &luegoErrores}) {
        EXPECT_EQ(s->rfind("kelvane: ", 0), 0u) << *s;
        EXPECT_NE(s->find(" lines were dropped while nobody read them\n"), std::string::npos) << *s;
        ASSERT_GE(s->size(), 5u);
        EXPECT_EQ(s->substr(s->size() - 5), "last\n") << *s;
    }
}

} // namespace
