#!/usr/bin/python3
"""The engine's named pipe with the shell as the other process: an echo server answers printf in capitals to cat,
a server's close removes both FIFOs and a client's leaves them, a write after the reader left returns 0 with the
process alive, and names or planted files that would lead outside the pipe directory are refused."""
import os
import stat
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
root = tempfile.mkdtemp(prefix='rudi3r_pipe_')
pipes = os.path.join(root, 'pipes')
os.mkdir(pipes)


def sh(command):
    return subprocess.run(['bash', '-c', command], check=True, capture_output=True, timeout=30).stdout.decode()


def wait_for_fifos(name):
    for _ in range(2000):
        if all(os.path.exists(os.path.join(pipes, name + s)) for s in ('SR', 'CR')):
            return
        time.sleep(0.01)
    raise AssertionError('server made no FIFOs')


# Echo: printf into the file the server reads, cat of the file the client reads.
server = subprocess.Popen([tool, 'pipe-echo', pipes, 'demo', '5'], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
wait_for_fifos('demo')
for suffix in ('SR', 'CR'):
    mode = os.lstat(os.path.join(pipes, 'demo' + suffix)).st_mode
    assert stat.S_ISFIFO(mode) and not (mode & 0o007), oct(mode)
sh('printf hello > "%s/demoSR"' % pipes)
echoed = sh('cat "%s/demoCR"' % pipes)
out, err = server.communicate(timeout=30)
assert server.returncode == 0, err
assert echoed == 'HELLO', echoed
assert b'Created named pipe demo' in out, out
assert sorted(os.listdir(pipes)) == [], os.listdir(pipes)

# A client's close leaves the files the shell made.
os.mkfifo(os.path.join(pipes, 'cliSR'), 0o600)
os.mkfifo(os.path.join(pipes, 'cliCR'), 0o600)
result = subprocess.run([tool, 'pipe-open', pipes, 'cli', 'client'], capture_output=True, timeout=30)
assert result.stdout.endswith(b'open\n') and b'Connected to named pipe cli' in result.stdout, result
assert sorted(os.listdir(pipes)) == ['cliCR', 'cliSR']

# The reader takes one byte and leaves: the next write returns 0 and the server lives on.
server = subprocess.Popen([tool, 'pipe-outlive', pipes, 'gone'], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
wait_for_fifos('gone')
assert sh('head -c 1 "%s/goneCR"' % pipes) == 'd'
out, err = server.communicate(timeout=30)
assert server.returncode == 0 and out == b'write after the reader left: 0\nalive\n', (server.returncode, out, err)
assert not os.path.exists(os.path.join(pipes, 'goneSR'))

# Names leading out of the pipe directory are refused and make nothing anywhere.
before = sorted(os.listdir(root))
for name in ('../x', '..', 'a/b', 'tab\tx'):
    for side in ('server', 'client'):
        result = subprocess.run([tool, 'pipe-open', pipes, name, side], capture_output=True, timeout=30)
        message = b'Failed to create named pipe ' if side == 'server' else b'Failed to connect to named pipe '
        assert result.stdout.endswith(b'refused\n') and message + name.encode() in result.stderr, (name, result)
assert sorted(os.listdir(root)) == before and sorted(os.listdir(pipes)) == ['cliCR', 'cliSR']

# A link planted under a FIFO's name, pointing at a regular file: refused, the file untouched, the link kept.
target = os.path.join(root, 'victim.txt')
with open(target, 'w') as f:
    f.write('precious')
os.symlink(target, os.path.join(pipes, 'trapSR'))
os.symlink(target, os.path.join(pipes, 'trapCR'))
for side in ('server', 'client'):
    result = subprocess.run([tool, 'pipe-open', pipes, 'trap', side], capture_output=True, timeout=30)
    assert result.stdout.endswith(b'refused\n'), result
assert open(target).read() == 'precious'
assert os.path.islink(os.path.join(pipes, 'trapSR')) and os.path.islink(os.path.join(pipes, 'trapCR'))

subprocess.run(['rm', '-rf', root], check=True)
print('pipe: shell peer checks passed')
