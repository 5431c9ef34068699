/*
 * Keeps the usage texts of the program and hands out the one for a topic. Each text is a constant
 * raw string literal, and HelpText compares the topic with the command words in turn, returning a
 * copy of the matching text or, failing that, the general one. The texts are plain prose: no
 * default, range, exit status or JSON key in them is taken from the code that uses it, so a change
 * there has to be typed in here as well. Nothing is stored between calls, and the calls may come
 * in any order.
 */
#include "cli/Arguments.h"

namespace {

// The text for a topic that names no command. Its exit statuses repeat TExitStatus by hand, 0 to 7
// in the same order; 130 is esSignalBase (128) plus 2, the signal of Ctrl-C. In these raw literals
// line breaks, quotes and backslashes are printed as they stand, and a closing parenthesis
// directly followed by a double quote would end the text early. The literal closes on a line of
// its own, so the text already ends in a line feed.
const char Overview[] = R"(Usage: kv4872-cli COMMAND [options]

Finds and configures addressable serial converter modules on an RS-485/422 bus, as the
kv4872 windows do, from scripts and on machines without a display.

Commands:
  ports                    list the serial ports under their COM names
  scan PORT                find the modules on the bus
  read PORT ADDRESS        read a module's configuration (and back it up with --save)
  write PORT ADDRESS       change a module's configuration, or restore it with --from
  send PORT COMMAND        send a raw command line and show the reply
  monitor PORT             watch every module of the bus, each with its own figures

PORT is a COM name (COM3) or the device it stands for (/dev/ttyUSB0, or its
/dev/serial/by-id/ name), or a serial port on the network: rfc2217://HOST:PORT
(the line settings travel to the server) or tcp://HOST:PORT (bytes only). A
network port that has opened once is kept under a COM name of its own, COM100
to COM256, that "ports" lists (on Linux in the port map directory, on Windows
in the registry under HKEY_CURRENT_USER). ADDRESS is a bus address in decimal,
0 to 255.
"kv4872-cli COMMAND --help" tells more about each command; "man kv4872-cli" tells all.

Exit status:
  0    done
  1    a file could not be written
  2    bad arguments, or a --from file that is not a module's settings
  3    the port would not open, went away, or did not take a command or a baud rate
  4    no reply, or noise: a line that never went quiet
  5    refused: not a 4872, a backup of another module (without --force), a setting
       the module holds locked, an address already taken, or an answer that could not be
       understood
  6    the module holds other settings after a write than were written
  7    a scan heard addresses where no module confirmed an answer (raise --timeout)
  130  interrupted
)";

// The keys listed under --json are what a script looks up in each object, so a key renamed where
// the objects are written must be renamed here too. The order in the list matters less than the
// spelling.
const char Ports[] = R"(Usage: kv4872-cli ports [--json]

Lists the serial ports under the COM names that the windows' setup dialog offers: COM name,
device, adapter and its /dev/serial/by-id name.

  --json           one JSON object a port: name, device, description, manufacturer,
                   serial, byid, portmap
)";

// The waits given here decide how long a scan takes, which is why both the default and the raised
// values are spelled out. The full range is 256 addresses with two probes each, 512 probes: on a
// silent bus about 41 s at 80 ms, about 154 s at 1200 baud with 300 ms, and under 7 s with --quick
// at 13 ms, each time for one baud rate and before anything is asked again. Statuses 4 and 7 are
// esNoReply and esHeardNotConfirmed; the second tells a script that a longer wait is worth trying.
const char Scan[] =
    R"(Usage: kv4872-cli scan PORT [--from N] [--to N] [--baud B[,B...]] [--timeout MS] [--quick]
                      [--echo MODE] [--json]

Wakes the bus with three carriage returns, then asks every address from --from to --to for
its module name, once without and once with a checksum. Prints one line for each answer as it
comes: the address in decimal and in hexadecimal, the module name, the baud rate, and
"checksum" when the module answered the probe with a checksum (it takes checked frames
only), "unsupported" when it is not a 4872. A module that answers both probes is listed
twice. An answer that names another address than the probed one, or bytes that are no
clean answer, list nothing; the probes concerned are asked again at the end, alone and with a
wait as long as the late answer took, and listed where they then answer. With several baud
rates the range is searched at each in turn, each line with its rate. While it runs on a
terminal, a progress line on standard error shows the rate and the address.

  --from N         first address (default 0)
  --to N           last address (default 255)
  --baud B[,B...]  1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 (default 9600)
  --timeout MS     how long each probe waits for its answer (default 80); raised to what
                   the baud rate needs (300 at 1200, 200 at 2400, 120 at 4800)
  --quick          each probe waits only as long as a module normally needs (13 ms at
                   9600); slower modules are found when asked again at the end
  --echo MODE      automatic (default), never or always: the adapter gives back what it
                   sends, and the echo is dropped
  --json           one JSON object a module: address, name, supported, checksum, baud

Exit status 4 when no module answered, 7 when bytes named an address where no clean answer
came even when asked again: standard error names those addresses, and a longer --timeout most
likely finds their modules.
)";

// The wait differs from that of scan and send: 500 ms is the floor as well as the default, so
// --timeout 200 still waits 500. The suggested file name puts address 32, 9600 baud and the
// checksum use together because the address alone does not identify a module: one that takes
// checked frames only can share it with one that does not. The --echo line refers to the text of
// scan, so the modes explained there must stay valid for this command.
const char Read[] =
    R"(Usage: kv4872-cli read PORT ADDRESS [--checksum] [--save FILE] [--baud B] [--timeout MS]
                      [--echo MODE] [--json]

Checks that a 4872 answers at ADDRESS, reads its identification, firmware, delimiter, gate
time and configuration, and prints every setting as a line NAME=VALUE.

  --checksum       frames carry a checksum: for a module that scan marks "checksum"
  --save FILE      also write the settings to FILE as a JSON document (for write --from);
                   name it for the address, the baud rate and the checksum use (as in
                   32-9600-checksum.json): two modules may answer at one address
  --baud B         the bus's baud rate (default 9600)
  --timeout MS     how long each request waits for its answer (default and least 500)
  --echo MODE      as for scan
  --json           print the settings as one JSON object
)";

// The settings not asked for are sent back as the module holds them, so a write needs a complete
// read first; TModuleSession::Settings gives no settings when an answer is missing or cannot be
// decoded. The gate time's upper limit is that of the 16-bit number that GateTimeToWrite returns:
// 65535 units of 10 ms are 655.35 s. The linesettings value is missing from the --set list because
// the module only reports it, and TModuleSession::Update copies it from the current settings
// instead of taking it from the wanted ones.
const char Write[] =
    R"(Usage: kv4872-cli write PORT ADDRESS [--checksum] (--set NAME=VALUE... | --from FILE [--force])
                  [--address NEW] [--baud B] [--timeout MS] [--echo MODE] [--json]

Reads the module at ADDRESS, writes the settings asked for (the ones not asked for as the
module holds them), reads it again and checks that it holds what was written. Prints the
settings as read back.

  --set NAME=VALUE  change one setting; may be given for several:
                    id=TEXT               at most 32 printable characters
                    delimiter=C           one of : [ ] ^ { | } ~
                    gatetime=N            0 to 65535, in units of 10 ms
                    mode=addressable|nonaddressable
                    checksum=on|off       frames with a checksum from then on
                    interface=rs485|rs422|rs422-multi
                    addcr=on|off
                    rs485baud=B, rs232baud=B   300 600 1200 2400 4800 9600 19200
                                          38400 57600 115200
                    parity=none|odd|even  databits=5|6|7|8  stopbits=1|2
  --from FILE      every setting from FILE, a JSON document as read --save writes it; a
                   regular file of at most 64 KiB, read before the port is opened. Refused
                   when its "name" is not the module's, or it holds a field that is no
                   setting (each is named)
  --force          with --from: write it all the same (the unknown fields left out)
  --address NEW    move the module to address NEW; refused when a module answers there
  --checksum, --baud, --timeout, --echo, --json   as for read

A module reports which settings it lets a write change. With linesettings=off, the mode,
checksum and line settings are locked; with linesettings=on in the nonaddressable mode, the
id, gate time, address, delimiter and addcr are. A locked setting may only be given with
the value it has. Nothing is written unless the module's configuration was read in full.
)";

// The sample follows the arithmetic of RunSend: the reply's time is the send time plus the round
// trip, so .123 and 47 ms give .170, and both arrows stand after 32 characters. The interval
// counts from send to send: with 500 ms, an exchange that took 47 ms is followed by a pause of 453
// ms, and one that took 600 ms by none. RunSend checks the command's length against
// MaxCommandLength before it opens the port, so the limit written here has to follow that
// constant. The backslash in \xHH needs no doubling in a raw literal.
const char Send[] = R"(Usage: kv4872-cli send PORT COMMAND [--checksum] [--repeat N] [--interval MS]
                 [--stop-on-loss] [--log FILE] [--baud B] [--timeout MS] [--echo MODE] [--json]

Sends COMMAND as it is given (for example '$01M': quote it for the shell), then its
checksum with --checksum, then a carriage return. Prints each command and its reply as the
terminal window does, with the date and time to the millisecond (ISO 8601): the time, the
round trip in ms from the moment the send started, and the reply, or "Timeout!" when none
came, or "Noise!" when the line did not go quiet:
  2026-12-16T21:36:04.123         -->$01M
  2026-12-16T21:36:04.170 47ms    -->!014872
An answer is a frame from "!" or "?" to CR that names the command's address; other bytes
show as "noise: ...", frames of other addresses as "late or stray: ...". COMMAND has at most
125 characters.

  --checksum       add the checksum; check it on the reply and take it off
  --repeat N       send N times (default 1); 0 sends until interrupted (Ctrl-C)
  --interval MS    at least MS from one send to the next (default 500); the next waits for
                   the reply or its time-out
  --stop-on-loss   end at the first loss of the port (exit status 3); without it, a repeated
                   send waits for the port as the terminal does (a line with the time and the
                   reason, then "COMn is back and open again.") and goes on
  --baud B         the bus's baud rate (default 9600)
  --timeout MS     how long a command waits for its reply (default 80; raised to what the
                   baud rate needs)
  --log FILE       write every line to FILE as it is printed, as the terminal window's "Log to
                   File..." does: date and time to the millisecond, sent or received, the round
                   trip, the text with unprintable bytes as \xHH; or, when FILE ends in .csv,
                   a row per exchange: time sent, command, reply, round trip in ms, outcome
                   (answer, bad checksum, noise, late or stray, time-out, disconnected, not
                   sent, interrupted). Each line is on
                   disk before the next command goes out. A failure to write is told once;
                   sending goes on.
  --echo MODE      as for scan
  --json           one JSON object an exchange: command, sent, received, ms, and reply
                   (with noise or late when it was no answer), timeout, disconnected,
                   notsent or interrupted

With --repeat other than 1, a summary ends the output: sent, answered, bad or missing
checksums, noise, late or stray, time-outs, disconnections (and interrupted, not sent), what
was heard besides answers, and the round trip's minimum, median, 95th percentile and maximum
in ms (with --json, one more object with "summary": true). Stopped by Ctrl-C or a kill while
a command is out, that command counts as interrupted and has its line and CSV row.

Exit status 4 when a command got no answer (nothing, noise or late replies only, or a line
that did not go quiet), 3 when the port did not take it.
)";

// The output of scan is the input of --modules, so a change to the lines that scan prints also
// concerns this command. The JSON keys are spelled differently from those in the summary of send,
// for example bad_checksums here and badchecksum there; do not copy one list into the other.
// Rounds count per module: --rounds 10 with three modules makes 30 requests, and a round in which
// all three stay silent takes at least 240 ms at the default time-out of 80 ms.
const char Monitor[] = R"(Usage: kv4872-cli monitor PORT [--modules FILE] [--rounds N | --duration SECONDS]
                 [--pace MS] [--log FILE] [--baud B] [--timeout MS] [--echo MODE] [--json]

Watches the bus: asks each module in turn for its name (with a checksum for a module found
with one), one request on the line at a time, as soon as the one before has ended (at its
answer's CR, or its time-out) or at --pace. Each module keeps its own figures: requests sent
and answered, time-outs, bad or missing checksums, wrong names (an answer without the name
the scan found, or "?"), late or stray frames, noise bytes, and the round trip's minimum,
median, 95th percentile and maximum. A frame naming a watched module heard while another
was asked is a late one of that module; a frame naming an address nobody watches, and noise,
count for the module that was asked. When the port goes away the watch waits for it and goes
on when it is back.

  --modules FILE   the modules to watch: what "kv4872-cli scan" printed; modules found at
                   another rate than --baud are left out. Without it, a scan of 0-255 first
  --rounds N       ask every module N times, then end
  --duration SECONDS  end after this time
                   (without either, the watch runs until Ctrl-C)
  --pace MS        at least MS from one request to the next (default 0: as fast as the line
                   allows)
  --log FILE       one row per exchange with the module's address, as it happens: date and
                   time to the millisecond, address, outcome, round trip, the request and the
                   bytes that came; or, when FILE ends in .csv, a header and rows of time sent,
                   address, command, reply, round trip ms, outcome, late or stray, noise bytes.
                   "heard" rows hold bytes that came while no request was out. Every row
                   survives a killed program; rows reach the disk once a second
  --baud B         the bus's baud rate (default 9600)
  --timeout MS     how long a request waits for its answer (default 80; raised to what the
                   baud rate needs)
  --echo MODE      as for scan
  --json           the summary as one JSON object per module: address, name, checksum, sent,
                   answered, timeouts, bad_checksums, wrong_names, cut_off, stray, noise,
                   rtt_min_ms, rtt_median_ms, rtt_p95_ms, rtt_max_ms (the last four once a
                   module has replied)

The summary, one line per module, ends every watch, also one ended by Ctrl-C or SIGTERM:
the request out ends first. Exit status 0 when every module answered every request, 4 when
one did not at least once, 3 when the port did not take a request or was away at the end.
)";

}  // namespace

// The comparison is exact and depends on case: "scan" finds its text, while "Scan", an empty topic
// or a misspelt one falls through to the general text. The result is a copy, so the caller may
// change or keep it.
std::string HelpText(const std::string& topic) {
    if (topic == "ports") return Ports;
    if (topic == "scan") return Scan;
    if (topic == "read") return Read;
    if (topic == "write") return Write;
    if (topic == "send") return Send;
    if (topic == "monitor") return Monitor;
    // Nothing tells the caller that the topic was unknown, so a wrong command word has to be
    // caught elsewhere. A new command needs its own literal, a line above this one and an entry in
    // the general text; without the line above, its help shows the general text and no error.
    return Overview;
}
