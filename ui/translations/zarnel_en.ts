<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CMainDlg</name>
    <message numerus="yes">
        <source>%n connections are open. Stop and quit?</source>
        <translation>
            <numerusform>%n connection is open. Stop and quit?</numerusform>
            <numerusform>%n connections are open. Stop and quit?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CPairTableView</name>
    <message numerus="yes">
        <source>Close %n connection(s)</source>
        <translation>
            <numerusform>Close %n connection</numerusform>
            <numerusform>Close %n connections</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Status</name>
    <message numerus="yes">
        <source>%n connections</source>
        <translation>
            <numerusform>%n connection</numerusform>
            <numerusform>%n connections</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed (last: %1)</source>
        <translation>
            <numerusform>%n failed (last: %1)</numerusform>
            <numerusform>%n failed (last: %1)</numerusform>
        </translation>
    </message>
</context>
</TS>
