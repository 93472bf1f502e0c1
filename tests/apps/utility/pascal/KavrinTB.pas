{ TKAVRINTable as the generated unit uses it, each call handed to the real dataset layer through its C
  interface; a failure there raises with the layer's message. }
unit KavrinTB;

{$mode delphi}
{$linklib kavrin_pascal_all}
{$linklib stdc++}
{$linklib m}
{$linklib gcc_s}
{$linklib c}

interface

uses Classes, SysUtils, DB;

type
  TTableFieldDefs = class
  private
    FHandle: Pointer;
  public
    procedure Clear;
    procedure Add(const Name: string; DataType: TFieldType; Size: Integer; Required: Boolean);
  end;

  TTableIndexDefs = class
  private
    FHandle: Pointer;
  public
    procedure Clear;
    procedure Add(const Name, Fields: string; Options: TIndexOptions);
  end;

  TRestructureFieldDefs = class
  private
    FHandle: Pointer;
  public
    procedure Clear;
    procedure Add(const Name: string; DataType: TFieldType; Size: Integer; Required: Boolean;
      const Default, Minimum, Maximum, Description: string; FieldNumber: Integer);
  end;

  TKAVRINTable = class(TComponent)
  private
    FHandle: Pointer;
    FFieldDefs: TTableFieldDefs;
    FIndexDefs: TTableIndexDefs;
    FRestructureFieldDefs: TRestructureFieldDefs;
    procedure SetDatabaseName(const Value: string);
    procedure SetTableName(const Value: string);
    procedure SetExclusive(Value: Boolean);
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
    procedure CreateTable;
    procedure RestructureTable(Encrypted: Boolean; const Password, Description: string; BlockSize: Integer);
    property DatabaseName: string write SetDatabaseName;
    property TableName: string write SetTableName;
    property Exclusive: Boolean write SetExclusive;
    property FieldDefs: TTableFieldDefs read FFieldDefs;
    property IndexDefs: TTableIndexDefs read FIndexDefs;
    property RestructureFieldDefs: TRestructureFieldDefs read FRestructureFieldDefs;
  end;

implementation

function kavrin_table_create: Pointer; cdecl; external;
procedure kavrin_table_free(Table: Pointer); cdecl; external;
function kavrin_table_set_database_name(Table: Pointer; Name: PAnsiChar): LongInt; cdecl; external;
function kavrin_table_set_table_name(Table: Pointer; Name: PAnsiChar): LongInt; cdecl; external;
function kavrin_table_set_exclusive(Table: Pointer; Exclusive: LongInt): LongInt; cdecl; external;
function kavrin_field_defs_clear(Table: Pointer): LongInt; cdecl; external;
function kavrin_field_defs_add(Table: Pointer; Name: PAnsiChar; DataType, Size, Required: LongInt): LongInt;
  cdecl; external;
function kavrin_index_defs_clear(Table: Pointer): LongInt; cdecl; external;
function kavrin_index_defs_add(Table: Pointer; Name, Fields: PAnsiChar; Options: LongInt): LongInt; cdecl; external;
function kavrin_table_create_table(Table: Pointer): LongInt; cdecl; external;
function kavrin_restructure_field_defs_clear(Table: Pointer): LongInt; cdecl; external;
function kavrin_restructure_field_defs_add(Table: Pointer; Name: PAnsiChar; DataType, Size, Required: LongInt;
  Default, Minimum, Maximum, Description: PAnsiChar; FieldNumber: LongInt): LongInt; cdecl; external;
function kavrin_table_restructure(Table: Pointer; Encrypted: LongInt; Password, Description: PAnsiChar;
  BlockSize: LongInt): LongInt; cdecl; external;
function kavrin_last_error: PAnsiChar; cdecl; external;
procedure kavrin_bridge_start; cdecl; external;

procedure Check(Result: LongInt);
begin
  if Result <> 0 then
    raise Exception.Create(string(kavrin_last_error));
end;

function OptionBits(Options: TIndexOptions): LongInt;
var
  Option: TIndexOption;
begin
  Result := 0;
  for Option := Low(TIndexOption) to High(TIndexOption) do
    if Option in Options then
      Result := Result or (1 shl Ord(Option));
end;

procedure TTableFieldDefs.Clear;
begin
  Check(kavrin_field_defs_clear(FHandle));
end;

procedure TTableFieldDefs.Add(const Name: string; DataType: TFieldType; Size: Integer; Required: Boolean);
begin
  Check(kavrin_field_defs_add(FHandle, PAnsiChar(Name), Ord(DataType), Size, Ord(Required)));
end;

procedure TTableIndexDefs.Clear;
begin
  Check(kavrin_index_defs_clear(FHandle));
end;

procedure TTableIndexDefs.Add(const Name, Fields: string; Options: TIndexOptions);
begin
  Check(kavrin_index_defs_add(FHandle, PAnsiChar(Name), PAnsiChar(Fields), OptionBits(Options)));
end;

procedure TRestructureFieldDefs.Clear;
begin
  Check(kavrin_restructure_field_defs_clear(FHandle));
end;

procedure TRestructureFieldDefs.Add(const Name: string; DataType: TFieldType; Size: Integer; Required: Boolean;
  const Default, Minimum, Maximum, Description: string; FieldNumber: Integer);
begin
  Check(kavrin_restructure_field_defs_add(FHandle, PAnsiChar(Name), Ord(DataType), Size, Ord(Required),
    PAnsiChar(Default), PAnsiChar(Minimum), PAnsiChar(Maximum), PAnsiChar(Description), FieldNumber));
end;

constructor TKAVRINTable.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FHandle := kavrin_table_create;
  if FHandle = nil then
    raise Exception.Create(string(kavrin_last_error));
  FFieldDefs := TTableFieldDefs.Create;
  FFieldDefs.FHandle := FHandle;
  FIndexDefs := TTableIndexDefs.Create;
  FIndexDefs.FHandle := FHandle;
  FRestructureFieldDefs := TRestructureFieldDefs.Create;
  FRestructureFieldDefs.FHandle := FHandle;
end;

destructor TKAVRINTable.Destroy;
begin
  FRestructureFieldDefs.Free;
  FIndexDefs.Free;
  FFieldDefs.Free;
  if FHandle <> nil then
    kavrin_table_free(FHandle);
  inherited Destroy;
end;

procedure TKAVRINTable.SetDatabaseName(const Value: string);
begin
  Check(kavrin_table_set_database_name(FHandle, PAnsiChar(Value)));
end;

procedure TKAVRINTable.SetTableName(const Value: string);
begin
  Check(kavrin_table_set_table_name(FHandle, PAnsiChar(Value)));
end;

procedure TKAVRINTable.SetExclusive(Value: Boolean);
begin
  Check(kavrin_table_set_exclusive(FHandle, Ord(Value)));
end;

procedure TKAVRINTable.CreateTable;
begin
  Check(kavrin_table_create_table(FHandle));
end;

procedure TKAVRINTable.RestructureTable(Encrypted: Boolean; const Password, Description: string;
  BlockSize: Integer);
begin
  Check(kavrin_table_restructure(FHandle, Ord(Encrypted), PAnsiChar(Password), PAnsiChar(Description), BlockSize));
end;

initialization
  kavrin_bridge_start;

end.
