{ Named by the generated unit's uses clause; the table component itself is in KavrinTB. }
unit DBTables;

{$mode delphi}

interface

implementation

end.
