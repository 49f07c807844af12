<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CConnectionLog</name>
    <message>
        <source>Only failures</source>
        <translation>Nur Fehlschläge</translation>
    </message>
    <message>
        <source>Copy as CSV</source>
        <translation>Als CSV kopieren</translation>
    </message>
    <message>
        <source>Copy as log lines</source>
        <translation>Als Protokollzeilen kopieren</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alles auswählen</translation>
    </message>
</context>
<context>
    <name>CEndedPairModel</name>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Client</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>How it ended</source>
        <translation>Wie sie endete</translation>
    </message>
    <message>
        <source>From client</source>
        <translation>Vom Client</translation>
    </message>
    <message>
        <source>To client</source>
        <translation>Zum Client</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Remote</source>
        <translation>Gegenstelle</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>CLiveView</name>
    <message>
        <source>Zarnel Live View</source>
        <translation>Zarnel Live-Ansicht</translation>
    </message>
    <message>
        <source>Ended connections appear here, newest first.</source>
        <translation type="vanished">Beendete Verbindungen erscheinen hier, die neueste zuerst.</translation>
    </message>
    <message>
        <source>Close connection</source>
        <translation type="vanished">Verbindung schließen</translation>
    </message>
</context>
<context>
    <name>CMainDlg</name>
    <message>
        <source>Test</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Li&amp;ve View</source>
        <translation>Li&amp;ve-Ansicht</translation>
    </message>
    <message>
        <source>Throughput, open connections and the log (Ctrl+L)</source>
        <translation>Durchsatz, offene Verbindungen und das Verbindungsprotokoll (Strg+L)</translation>
    </message>
    <message>
        <source>Live View</source>
        <translation>Live-Ansicht</translation>
    </message>
    <message>
        <source>Settin&amp;gs...</source>
        <translation>Einstellun&amp;gen...</translation>
    </message>
    <message>
        <source>Clients at a time, the proxy login</source>
        <translation>Gleichzeitige Clients, die Proxy-Anmeldung</translation>
    </message>
    <message>
        <source>No secret store answered: the proxy password is kept in memory for this run only.</source>
        <translation>Kein Passwortspeicher hat geantwortet: Das Proxy-Passwort bleibt nur für diesen Lauf im Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>%1 received from clients (in, ↓)</source>
        <translation>%1 von Clients empfangen (ein, ↓)</translation>
    </message>
    <message>
        <source>%1 sent to clients (out, ↑)</source>
        <translation>%1 an Clients gesendet (aus, ↑)</translation>
    </message>
    <message>
        <source>%1 received from Address Out or the proxy</source>
        <translation>%1 von der Zieladresse oder dem Proxy empfangen</translation>
    </message>
    <message>
        <source>%1 sent to Address Out or the proxy</source>
        <translation>%1 an die Zieladresse oder den Proxy gesendet</translation>
    </message>
    <message>
        <source>1 connection is open. Stop and quit?</source>
        <translation>1 Verbindung ist offen. Stoppen und beenden?</translation>
    </message>
    <message numerus="yes">
        <source>%n connections are open. Stop and quit?</source>
        <translation>
            <numerusform>%n Verbindung ist offen. Stoppen und beenden?</numerusform>
            <numerusform>%n Verbindungen sind offen. Stoppen und beenden?</numerusform>
        </translation>
    </message>
    <message>
        <source>Stop and &amp;Quit</source>
        <translation>Stoppen und &amp;beenden</translation>
    </message>
    <message>
        <source>&amp;Don't ask again</source>
        <translation>&amp;Nicht mehr fragen</translation>
    </message>
</context>
<context>
    <name>CMoreSettingsDlg</name>
    <message>
        <source>The password goes to the desktop's secret store, never to zarnel.ini. Leave it empty to keep the one stored; Start asks for it when there is none.</source>
        <translation>Das Passwort kommt in den Passwortspeicher der Arbeitsumgebung, nie in zarnel.ini. Lassen Sie das Feld leer, um das gespeicherte zu behalten; Starten fragt danach, wenn keines gespeichert ist.</translation>
    </message>
    <message>
        <source>No secret store answered: the password is kept in memory for this run only.</source>
        <translation>Kein Passwortspeicher hat geantwortet: Das Passwort bleibt nur für diesen Lauf im Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>More Settings</source>
        <translation>Weitere Einstellungen</translation>
    </message>
    <message>
        <source>Max &amp;clients at a time:</source>
        <translation>Max. gleichzeitige &amp;Clients:</translation>
    </message>
    <message>
        <source>1 to %1; the next client is closed at once. 50 as designed.</source>
        <translation>1 bis %1; jeder weitere Client wird sofort getrennt. Vorgesehen sind 50.</translation>
    </message>
    <message>
        <source>Proxy &amp;user:</source>
        <translation>Proxy-Ben&amp;utzer:</translation>
    </message>
    <message>
        <source>Proxy &amp;password:</source>
        <translation>Proxy-&amp;Passwort:</translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation>&amp;Testen</translation>
    </message>
    <message>
        <source>One connection through the proxy, with its login, to Address Out</source>
        <translation>Eine Verbindung über den Proxy, mit seiner Anmeldung, zur Zieladresse</translation>
    </message>
</context>
<context>
    <name>CPairTableModel</name>
    <message>
        <source>Client</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation type="vanished">Ziel</translation>
    </message>
    <message>
        <source>Route</source>
        <translation type="vanished">Weg</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation type="vanished">Protokoll</translation>
    </message>
    <message>
        <source>Phase</source>
        <translation>Phase</translation>
    </message>
    <message>
        <source>From client</source>
        <translation>Vom Client</translation>
    </message>
    <message>
        <source>To client</source>
        <translation>Zum Client</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>Alter</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Inaktiv</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Rate in</source>
        <translation>Rate ein</translation>
    </message>
    <message>
        <source>Rate out</source>
        <translation>Rate aus</translation>
    </message>
    <message>
        <source>Bytes per second from the client over the last %1 seconds</source>
        <translation>Bytes pro Sekunde vom Client in den letzten %1 Sekunden</translation>
    </message>
    <message>
        <source>Bytes per second to the client over the last %1 seconds</source>
        <translation>Bytes pro Sekunde zum Client in den letzten %1 Sekunden</translation>
    </message>
</context>
<context>
    <name>CPairTableView</name>
    <message>
        <source>Columns</source>
        <translation>Spalten</translation>
    </message>
    <message>
        <source>Close link</source>
        <translation>Schließen-Link</translation>
    </message>
    <message numerus="yes">
        <source>Close %n connection(s)</source>
        <translation>
            <numerusform>%n Verbindung schließen</numerusform>
            <numerusform>%n Verbindungen schließen</numerusform>
        </translation>
    </message>
    <message>
        <source>Close connection</source>
        <translation>Verbindung schließen</translation>
    </message>
    <message>
        <source>direct</source>
        <translation type="vanished">direkt</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation type="vanished">HTTP-Proxy</translation>
    </message>
    <message>
        <source>%1 via %2</source>
        <translation>%1 über %2</translation>
    </message>
    <message>
        <source>To %1 · %2 · %3</source>
        <translation>Nach %1 · %2 · %3</translation>
    </message>
</context>
<context>
    <name>CProxyLogin</name>
    <message>
        <source>It will be kept in the desktop's secret store.</source>
        <translation>Es wird im Passwortspeicher der Arbeitsumgebung aufbewahrt.</translation>
    </message>
    <message>
        <source>No secret store answered, so it is kept in memory for this run only.</source>
        <translation>Kein Passwortspeicher hat geantwortet, daher bleibt es nur für diesen Lauf im Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>Password of the proxy user "%1" at %2:%3.
%4</source>
        <translation>Passwort des Proxy-Benutzers „%1“ bei %2:%3.
%4</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
</context>
<context>
    <name>CThroughputGraph</name>
    <message>
        <source>in (from clients)</source>
        <translation type="vanished">ein (von Clients)</translation>
    </message>
    <message>
        <source>out (to clients)</source>
        <translation type="vanished">aus (zu Clients)</translation>
    </message>
    <message>
        <source>last 5 minutes, now at the right</source>
        <translation type="vanished">letzte 5 Minuten, jetzt rechts</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1 Minute</translation>
    </message>
    <message>
        <source>5 minutes</source>
        <translation>5 Minuten</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 Minuten</translation>
    </message>
    <message>
        <source>%1 %2 · avg %3 · peak %4 · total %5</source>
        <translation>%1 %2 · Mittel %3 · Spitze %4 · gesamt %5</translation>
    </message>
    <message>
        <source>How much time the graph shows</source>
        <translation>Welchen Zeitraum die Grafik zeigt</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Ein</translation>
    </message>
    <message>
        <source>Out</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>%1 (now)</source>
        <translation>%1 (jetzt)</translation>
    </message>
    <message>
        <source>%1 (%2 ago)</source>
        <translation>%1 (vor %2)</translation>
    </message>
    <message>
        <source>No data: the relay was stopped</source>
        <translation>Keine Daten: Das Relay war gestoppt</translation>
    </message>
    <message>
        <source>In %1</source>
        <translation>Ein %1</translation>
    </message>
    <message>
        <source>Out %1</source>
        <translation>Aus %1</translation>
    </message>
    <message>
        <source>now</source>
        <translation>jetzt</translation>
    </message>
</context>
<context>
    <name>OpenDoor</name>
    <message>
        <source>Anyone who can reach port %1 may use your proxy login: Zarnel listens on %2 and its filter admits every client, and each of them reaches the proxy as you. Set a filter that admits only your own clients (Deny from all except these), or listen on 127.0.0.1.</source>
        <translation>Jeder, der Port %1 erreicht, kann Ihre Proxy-Anmeldung benutzen: Zarnel lauscht auf %2, sein Filter lässt jeden Client zu, und jeder von ihnen erreicht den Proxy als Sie. Setzen Sie einen Filter, der nur Ihre eigenen Clients zulässt (Alle sperren außer diesen), oder lauschen Sie auf 127.0.0.1.</translation>
    </message>
</context>
<context>
    <name>PairWords</name>
    <message>
        <source>client closed</source>
        <translation>Client hat geschlossen</translation>
    </message>
    <message>
        <source>server closed</source>
        <translation>Server hat geschlossen</translation>
    </message>
    <message>
        <source>idle time-out</source>
        <translation>Zeitüberschreitung (inaktiv)</translation>
    </message>
    <message>
        <source>reset</source>
        <translation>zurückgesetzt</translation>
    </message>
    <message>
        <source>refused by the filter</source>
        <translation>vom Filter abgewiesen</translation>
    </message>
    <message>
        <source>over the limit</source>
        <translation>über der Höchstzahl</translation>
    </message>
    <message>
        <source>connect failed</source>
        <translation>Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>proxy refused</source>
        <translation>vom Proxy abgewiesen</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>gestoppt</translation>
    </message>
    <message>
        <source>closed by the user</source>
        <translation>vom Benutzer geschlossen</translation>
    </message>
    <message>
        <source>ended</source>
        <translation>beendet</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>verbindet</translation>
    </message>
    <message>
        <source>proxy handshake</source>
        <translation>Proxy-Handshake</translation>
    </message>
    <message>
        <source>client's turn</source>
        <translation>Client ist dran</translation>
    </message>
    <message>
        <source>server's turn</source>
        <translation>Server ist dran</translation>
    </message>
    <message>
        <source>relaying</source>
        <translation>leitet weiter</translation>
    </message>
    <message>
        <source>half-closed</source>
        <translation>halb geschlossen</translation>
    </message>
    <message>
        <source>direct</source>
        <translation>direkt</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>HTTP-Proxy</translation>
    </message>
</context>
<context>
    <name>RelayMapping</name>
    <message>
        <source>Address Out must be an IPv4 or IPv6 address or a host name of at most 255 characters without blanks.</source>
        <translation>Die Zieladresse muss eine IPv4- oder IPv6-Adresse oder ein Hostname aus höchstens 255 Zeichen ohne Leerzeichen sein.</translation>
    </message>
    <message>
        <source>SOCKS4 cannot carry an IPv6 Address Out: use SOCKS5, or an IPv4 address or a host name.</source>
        <translation>SOCKS4 kann keine IPv6-Zieladresse übermitteln: Verwenden Sie SOCKS5, eine IPv4-Adresse oder einen Hostnamen.</translation>
    </message>
    <message>
        <source>Buffer Size must be 1 to 1024 KB.</source>
        <translation>Die Puffergröße muss zwischen 1 und 1024 KB liegen.</translation>
    </message>
    <message>
        <source>Timeout must be 1 to 86400 seconds.</source>
        <translation>Das Timeout muss zwischen 1 und 86400 Sekunden liegen.</translation>
    </message>
    <message>
        <source>Proxy Host must be an IPv4 or IPv6 address or a host name of at most 255 characters without blanks.</source>
        <translation>Der Proxy-Host muss eine IPv4- oder IPv6-Adresse oder ein Hostname aus höchstens 255 Zeichen ohne Leerzeichen sein.</translation>
    </message>
    <message>
        <source>Proxy Port must be 1 to 65535.</source>
        <translation>Der Proxy-Port muss zwischen 1 und 65535 liegen.</translation>
    </message>
    <message>
        <source>Port In must be 1 to 65535.</source>
        <translation>Der Eingangsport muss zwischen 1 und 65535 liegen.</translation>
    </message>
    <message>
        <source>Port Out must be 1 to 65535.</source>
        <translation>Der Zielport muss zwischen 1 und 65535 liegen.</translation>
    </message>
    <message>
        <source>Max Clients must be 1 to 100000.</source>
        <translation>Die Höchstzahl gleichzeitiger Clients muss zwischen 1 und 100000 liegen.</translation>
    </message>
    <message>
        <source>Proxy User must be at most 255 bytes.</source>
        <translation>Der Proxy-Benutzer darf höchstens 255 Bytes lang sein.</translation>
    </message>
    <message>
        <source>Proxy User cannot hold a NUL byte.</source>
        <translation>Der Proxy-Benutzer darf kein NUL-Byte enthalten.</translation>
    </message>
    <message>
        <source>Proxy User cannot hold a ':' with an HTTP or HTTPS proxy: the login is sent as user:password.</source>
        <translation>Bei einem HTTP- oder HTTPS-Proxy darf der Proxy-Benutzer kein „:“ enthalten: Die Anmeldung wird als Benutzer:Passwort gesendet.</translation>
    </message>
    <message>
        <source>Max Clients %1 needs up to %2 file descriptors, but this process may open only %3 (ulimit -n).</source>
        <translation>Für höchstens %1 gleichzeitige Clients sind bis zu %2 Dateideskriptoren nötig, dieser Prozess darf aber nur %3 öffnen (ulimit -n).</translation>
    </message>
    <message>
        <source>Filter line %1: "%2" is not an address or an address/prefix.</source>
        <translation>Filterzeile %1: „%2“ ist weder eine Adresse noch eine Angabe Adresse/Präfix.</translation>
    </message>
    <message>
        <source>A proxy password needs a Proxy User.</source>
        <translation>Ein Proxy-Passwort braucht einen Proxy-Benutzer.</translation>
    </message>
    <message>
        <source>Proxy User needs a password: a proxy login is both.</source>
        <translation>Der Proxy-Benutzer braucht ein Passwort: Zu einer Proxy-Anmeldung gehört beides.</translation>
    </message>
    <message>
        <source>The proxy password must be at most 255 bytes.</source>
        <translation>Das Proxy-Passwort darf höchstens 255 Bytes lang sein.</translation>
    </message>
    <message>
        <source>The proxy password cannot hold a NUL byte.</source>
        <translation>Das Proxy-Passwort darf kein NUL-Byte enthalten.</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Only HTTP protocol allowed with HTTP proxy.</source>
        <translation>Mit einem HTTP-Proxy ist nur das Protokoll HTTP erlaubt.</translation>
    </message>
</context>
<context>
    <name>ReportHints</name>
    <message>
        <source>Port %1 on %2 is taken by another program: choose another Port In, or stop the other program.</source>
        <translation>Port %1 auf %2 ist von einem anderen Programm belegt: Wählen Sie einen anderen Eingangsport, oder beenden Sie das andere Programm.</translation>
    </message>
    <message>
        <source>The machine is short of memory: lower Max clients at a time or the Buffer Size.</source>
        <translation>Dem Rechner fehlt Speicher: Senken Sie die Zahl gleichzeitiger Clients oder die Puffergröße.</translation>
    </message>
    <message>
        <source>Port %1 is below 1024, which only a privileged program may listen on: choose a Port In of 1024 or more.</source>
        <translation>Port %1 liegt unter 1024, dort darf nur ein privilegiertes Programm lauschen: Wählen Sie einen Eingangsport ab 1024.</translation>
    </message>
    <message>
        <source>%2 is not an address of this machine: choose another Bind Address.</source>
        <translation>%2 ist keine Adresse dieses Rechners: Wählen Sie eine andere Bind-Adresse.</translation>
    </message>
    <message>
        <source>IPv6 is off on this machine, so %2 cannot be listened on: choose an IPv4 Bind Address.</source>
        <translation>IPv6 ist auf diesem Rechner ausgeschaltet, daher kann auf %2 nicht gelauscht werden: Wählen Sie eine IPv4-Bind-Adresse.</translation>
    </message>
    <message>
        <source>Address Out %3 is an IPv6 address, which SOCKS4 cannot name: choose SOCKS5, or an IPv4 Address Out.</source>
        <translation>Die Zieladresse %3 ist eine IPv6-Adresse, die SOCKS4 nicht übermitteln kann: Wählen Sie SOCKS5 oder eine IPv4-Zieladresse.</translation>
    </message>
    <message>
        <source>Zarnel may open no more files: raise its limit of open files (ulimit -n) or lower Max clients at a time.</source>
        <translation>Zarnel darf keine weiteren Dateien öffnen: Erhöhen Sie seine Grenze offener Dateien (ulimit -n) oder senken Sie die Zahl gleichzeitiger Clients.</translation>
    </message>
    <message>
        <source>The system may open no more files: close other programs, or raise its limit (fs.file-max).</source>
        <translation>Das System darf keine weiteren Dateien öffnen: Schließen Sie andere Programme, oder erhöhen Sie seine Grenze (fs.file-max).</translation>
    </message>
</context>
<context>
    <name>Resources</name>
    <message>
        <source>Copyright (C) The Zarnel developers</source>
        <translation>Copyright (C) Die Zarnel-Entwickler</translation>
    </message>
    <message>
        <source>Please feel free to send your comments and suggestions to</source>
        <translation>Ihre Kommentare und Vorschläge senden Sie gern an</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Port &amp;In:</source>
        <translation>E&amp;ingangsport:</translation>
    </message>
    <message>
        <source>&amp;Bind Address:</source>
        <translation>&amp;Bind-Adresse:</translation>
    </message>
    <message>
        <source>Port &amp;Out:</source>
        <translation>&amp;Zielport:</translation>
    </message>
    <message>
        <source>Addr&amp;ess Out:</source>
        <translation>Zi&amp;eladresse:</translation>
    </message>
    <message>
        <source>Proto&amp;col:</source>
        <translation>Proto&amp;koll:</translation>
    </message>
    <message>
        <source>Connect thru &amp;proxy server</source>
        <translation>Über &amp;Proxyserver verbinden</translation>
    </message>
    <message>
        <source>T&amp;ype:</source>
        <translation>T&amp;yp:</translation>
    </message>
    <message>
        <source>&amp;Host:</source>
        <translation>&amp;Host:</translation>
    </message>
    <message>
        <source>Po&amp;rt:</source>
        <translation>Po&amp;rt:</translation>
    </message>
    <message>
        <source>Bu&amp;ffer Size (KB):</source>
        <translation>Puf&amp;fer (KB):</translation>
    </message>
    <message>
        <source>Threads in Pool:</source>
        <translation>Threads im Pool:</translation>
    </message>
    <message>
        <source>Ti&amp;meout (sec):</source>
        <translation>Ti&amp;meout (s):</translation>
    </message>
    <message>
        <source>Active Threads:</source>
        <translation>Aktive Threads:</translation>
    </message>
    <message>
        <source>Active Connections:</source>
        <translation>Aktive Verbindungen:</translation>
    </message>
    <message>
        <source>Buffers Allocated:</source>
        <translation>Belegte Puffer:</translation>
    </message>
    <message>
        <source>Inbound Connections</source>
        <translation>Eingehende Verbindungen</translation>
    </message>
    <message>
        <source>Bytes Read:</source>
        <translation>Bytes gelesen:</translation>
    </message>
    <message>
        <source>Bytes Sent:</source>
        <translation>Bytes gesendet:</translation>
    </message>
    <message>
        <source>Outbound Connections</source>
        <translation>Ausgehende Verbindungen</translation>
    </message>
    <message>
        <source>Connection Po&amp;licies:</source>
        <translation>Verbindungsrege&amp;ln:</translation>
    </message>
    <message>
        <source>Allo&amp;w from all except these:</source>
        <translation>&amp;Alle zulassen außer diesen:</translation>
    </message>
    <message>
        <source>&amp;Deny from all except these:</source>
        <translation>Alle sperren außer &amp;diesen:</translation>
    </message>
    <message>
        <source>Example: 192.168.0.0/24</source>
        <translation>Beispiel: 192.168.0.0/24</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;toppen</translation>
    </message>
    <message>
        <source>R&amp;un on startup</source>
        <translation>A&amp;utomatisch starten</translation>
    </message>
    <message>
        <source>Minimi&amp;ze on startup</source>
        <translation>Mi&amp;nimiert starten</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Über...</translation>
    </message>
    <message>
        <source>Hide/Show</source>
        <translation>Verbergen/Anzeigen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
</context>
<context>
    <name>Status</name>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
    <message>
        <source>%1 → %2 via %3 %4</source>
        <translation>%1 → %2 über %3 %4</translation>
    </message>
    <message>
        <source>1 connection</source>
        <translation>1 Verbindung</translation>
    </message>
    <message numerus="yes">
        <source>%n connections</source>
        <translation>
            <numerusform>%n Verbindung</numerusform>
            <numerusform>%n Verbindungen</numerusform>
        </translation>
    </message>
    <message>
        <source>1 byte</source>
        <translation>1 Byte</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>↓%1 ↑%2</source>
        <translation>↓%1 ↑%2</translation>
    </message>
    <message numerus="yes">
        <source>%n failed (last: %1)</source>
        <translation>
            <numerusform>%n fehlgeschlagen (zuletzt: %1)</numerusform>
            <numerusform>%n fehlgeschlagen (zuletzt: %1)</numerusform>
        </translation>
    </message>
    <message>
        <source>↓ in: bytes received from clients per second; ↑ out: bytes sent to clients per second.
Failed: connections of this run that could not be made or were refused or reset.</source>
        <translation>↓ ein: von Clients empfangene Bytes pro Sekunde; ↑ aus: an Clients gesendete Bytes pro Sekunde.
Fehlgeschlagen: Verbindungen dieses Laufs, die nicht zustande kamen, abgewiesen oder zurückgesetzt wurden.</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wird gestoppt</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>gestoppt</translation>
    </message>
    <message>
        <source>stopping</source>
        <translation>wird gestoppt</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>Zarnel — %1</source>
        <translation>Zarnel — %1</translation>
    </message>
</context>
<context>
    <name>TrayTip</name>
    <message>
        <source>Zarnel — stopped</source>
        <translation type="vanished">Zarnel — gestoppt</translation>
    </message>
</context>
</TS>
