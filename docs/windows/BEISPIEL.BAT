@echo off
rem Velkaris fuer Windows: ein Beispiel fuer eine Stapeldatei.
rem Verschluesselt alle Dateien in C:\DATEN und legt die Ergebnisse in
rem C:\SICHER ab; das Passwort wird einmal abgefragt (zweimal eingeben).
rem ERRORLEVEL 1 heisst wie unter DOS: der Lauf ist vollstaendig
rem durchgelaufen. Mit --unix-exit statt dessen: 0 alles gelungen,
rem 1 eine Datei misslungen, 2 nichts gefunden, 3 E/A-Fehler, 130 Abbruch.

vk e /n /dC:\SICHER\ C:\DATEN\*.*
IF ERRORLEVEL 1 GOTO FERTIG
echo Velkaris ist nicht durchgelaufen (Abbruch oder falsche Befehlszeile).
GOTO ENDE

:FERTIG
echo Velkaris ist durchgelaufen. Dateistatus der Ergebnisse:
vk v C:\SICHER\*.*

:ENDE
