#!/usr/bin/env python3
"""Writes the shipped tree schema files (data/seed/*.scm) from the definitions below.

Every category query returns the columns its keys name, keeps equal names together, and ends in a
condition, so that the source view can append " AND <name column> = '<name>'".
"""
import os

KINDS = ["Function", "Table", "Table space", "Trigger", "Package", "Package body", "Procedure", "User",
         "View", "Index", "Synonym", "Role", "Sequence", "User defined"]


def ordered(inner):
    # The outer query keeps the inner order and ends in a condition.
    return "SELECT * FROM (" + inner + ") q WHERE 1=1"


def write(path, schema, kinds):
    lines = ["[Schema]"]
    for key in ("TableDirect", "SysTables", "ProcDirect"):
        lines.append(f"{key}={1 if schema.get(key) else 0}")
    lines.append(f"Delimiter={schema.get('Delimiter', ';')}")
    lines.append(f"Description={schema['Description']}")
    for k in KINDS:
        d = kinds.get(k, {})
        lines.append(f"{k}_owner={d.get('owner', '')}")
        lines.append(f"{k}_name={d.get('name', '')}")
        lines.append(f"{k}_source={d.get('source', '')}")
        lines.append(f"{k}_sql={d.get('sql', '')}")
        lines.append(f"{k}_open={1 if d.get('sql') or d.get('open') else 0}")
    lines += ["", "[Plan]", f"Explain={schema.get('Explain', '')}", f"View={schema.get('View', '')}", ""]
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines))


SQLITE_MASTER = "SELECT name AS {col}{src} FROM sqlite_master WHERE type = '{type}'{extra} ORDER BY name"

sqlite = {
    "Table": dict(name="TABLE_NAME", sql=ordered(SQLITE_MASTER.format(
        col="TABLE_NAME", src=", sql AS SOURCE", type="table", extra=" AND name NOT LIKE 'sqlite!_%' ESCAPE '!'")),
        source="SOURCE"),
    "View": dict(name="VIEW_NAME", source="SOURCE", sql=ordered(SQLITE_MASTER.format(
        col="VIEW_NAME", src=", sql AS SOURCE", type="view", extra=""))),
    "Index": dict(name="INDEX_NAME", source="SOURCE", sql=ordered(SQLITE_MASTER.format(
        col="INDEX_NAME", src=", sql AS SOURCE", type="index", extra=" AND sql IS NOT NULL"))),
    "Trigger": dict(name="TRIGGER_NAME", source="SOURCE", sql=ordered(SQLITE_MASTER.format(
        col="TRIGGER_NAME", src=", sql AS SOURCE", type="trigger", extra=""))),
}

PG_NS = "n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg!_toast%' ESCAPE '!'"


def pg_qualified(ns, name):
    # Objects of "public" go by their bare name, others by schema.name.
    return f"CASE WHEN {ns} = 'public' THEN {name} ELSE {ns} || '.' || {name} END"


def pg_rel(col, kinds, source=None):
    src = f", {source} AS SOURCE" if source else ""
    return ordered(f"SELECT {pg_qualified('n.nspname', 'c.relname')} AS {col}{src} FROM pg_class c "
                   f"JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ({kinds}) AND {PG_NS} "
                   f"ORDER BY 1")


def pg_proc(col, kind):
    return ordered(f"SELECT {pg_qualified('n.nspname', 'p.proname')} AS {col}, pg_get_functiondef(p.oid) AS SOURCE "
                   f"FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE p.prokind = '{kind}' "
                   f"AND {PG_NS} ORDER BY 1")


postgres = {
    "Function": dict(name="FUNCTION_NAME", source="SOURCE", sql=pg_proc("FUNCTION_NAME", "f")),
    "Table": dict(name="TABLE_NAME", sql=pg_rel("TABLE_NAME", "'r', 'p'")),
    "Table space": dict(name="TABLESPACE_NAME",
                        sql=ordered("SELECT spcname AS TABLESPACE_NAME FROM pg_tablespace ORDER BY 1")),
    "Trigger": dict(name="TRIGGER_NAME", source="SOURCE", sql=ordered(
        "SELECT t.tgname AS TRIGGER_NAME, pg_get_triggerdef(t.oid, true) || ';' AS SOURCE FROM pg_trigger t "
        "JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
        f"WHERE NOT t.tgisinternal AND {PG_NS} ORDER BY 1")),
    "Procedure": dict(name="PROCEDURE_NAME", source="SOURCE", sql=pg_proc("PROCEDURE_NAME", "p")),
    "User": dict(name="USER_NAME", sql=ordered(
        "SELECT rolname AS USER_NAME FROM pg_roles WHERE rolcanlogin ORDER BY 1")),
    "View": dict(name="VIEW_NAME", source="SOURCE", sql=pg_rel(
        "VIEW_NAME", "'v', 'm'",
        "'CREATE OR REPLACE VIEW ' || " + pg_qualified('n.nspname', 'c.relname')
        + " || ' AS' || chr(10) || pg_get_viewdef(c.oid, true)")),
    "Index": dict(name="INDEX_NAME", sql=pg_rel("INDEX_NAME", "'i'")),
    "Role": dict(name="ROLE_NAME", sql=ordered(
        "SELECT rolname AS ROLE_NAME FROM pg_roles WHERE NOT rolcanlogin AND rolname NOT LIKE 'pg!_%' ESCAPE '!' "
        "ORDER BY 1")),
    "Sequence": dict(name="SEQUENCE_NAME", sql=pg_rel("SEQUENCE_NAME", "'S'")),
    "User defined": dict(name="SCHEMA_NAME", sql=ordered(
        f"SELECT n.nspname AS SCHEMA_NAME FROM pg_namespace n WHERE {PG_NS} ORDER BY 1")),
}


def ora_src(type_, col):
    return (f"SELECT OBJECT_NAME AS {col}, DBMS_METADATA.GET_DDL('{type_}', OBJECT_NAME) AS SOURCE "
            f"FROM USER_OBJECTS WHERE OBJECT_TYPE = '{type_.replace('_', ' ')}'")


oracle = {
    "Function": dict(name="FUNCTION_NAME", source="SOURCE", sql=ora_src("FUNCTION", "FUNCTION_NAME")),
    "Table": dict(owner="OWNER", name="TABLE_NAME", sql=ordered(
        "SELECT OWNER, TABLE_NAME FROM ALL_TABLES WHERE OWNER NOT IN ('SYS', 'SYSTEM', 'XDB', 'MDSYS', 'CTXSYS', "
        "'ORDSYS', 'WMSYS', 'OLAPSYS', 'LBACSYS', 'DVSYS', 'AUDSYS', 'OUTLN', 'DBSNMP', 'APPQOSSYS', 'GSMADMIN_INTERNAL', "
        "'OJVMSYS', 'ORDDATA') ORDER BY OWNER, TABLE_NAME")),
    "Table space": dict(name="TABLESPACE_NAME", sql=ordered(
        "SELECT TABLESPACE_NAME FROM USER_TABLESPACES ORDER BY TABLESPACE_NAME")),
    "Trigger": dict(name="TRIGGER_NAME", source="SOURCE", sql=ora_src("TRIGGER", "TRIGGER_NAME")),
    "Package": dict(name="PACKAGE_NAME", source="SOURCE", sql=ora_src("PACKAGE", "PACKAGE_NAME")),
    "Package body": dict(name="PACKAGE_NAME", source="SOURCE", sql=ora_src("PACKAGE_BODY", "PACKAGE_NAME")),
    "Procedure": dict(name="PROCEDURE_NAME", source="SOURCE", sql=ora_src("PROCEDURE", "PROCEDURE_NAME")),
    "User": dict(name="USERNAME", sql=ordered("SELECT USERNAME FROM ALL_USERS ORDER BY USERNAME")),
    "View": dict(name="VIEW_NAME", source="SOURCE", sql=ora_src("VIEW", "VIEW_NAME")),
    "Index": dict(name="INDEX_NAME", sql=ordered("SELECT INDEX_NAME FROM USER_INDEXES ORDER BY INDEX_NAME")),
    "Synonym": dict(name="SYNONYM_NAME", sql=ordered("SELECT SYNONYM_NAME FROM USER_SYNONYMS ORDER BY SYNONYM_NAME")),
    "Role": dict(name="ROLE", sql=ordered("SELECT ROLE FROM SESSION_ROLES ORDER BY ROLE")),
    "Sequence": dict(name="SEQUENCE_NAME", sql=ordered(
        "SELECT SEQUENCE_NAME FROM USER_SEQUENCES ORDER BY SEQUENCE_NAME")),
    "User defined": dict(name="TYPE_NAME", sql=ordered("SELECT TYPE_NAME FROM USER_TYPES ORDER BY TYPE_NAME")),
}

MS_OBJ = ("SELECT s.name + '.' + o.name AS {col}{src} FROM sys.objects o JOIN sys.schemas s ON s.schema_id = o.schema_id "
          "WHERE o.type IN ({types}) AND o.is_ms_shipped = 0")
MS_SRC = ", OBJECT_DEFINITION(o.object_id) AS SOURCE"
mssql = {
    "Function": dict(name="FUNCTION_NAME", source="SOURCE", sql=ordered(
        MS_OBJ.format(col="FUNCTION_NAME", src=MS_SRC, types="'FN', 'IF', 'TF'") + " ORDER BY 1 OFFSET 0 ROWS")),
    "Table": dict(name="TABLE_NAME", sql=ordered(
        MS_OBJ.format(col="TABLE_NAME", src="", types="'U'") + " ORDER BY 1 OFFSET 0 ROWS")),
    "Trigger": dict(name="TRIGGER_NAME", source="SOURCE", sql=ordered(
        MS_OBJ.format(col="TRIGGER_NAME", src=MS_SRC, types="'TR'") + " ORDER BY 1 OFFSET 0 ROWS")),
    "Procedure": dict(name="PROCEDURE_NAME", source="SOURCE", sql=ordered(
        MS_OBJ.format(col="PROCEDURE_NAME", src=MS_SRC, types="'P'") + " ORDER BY 1 OFFSET 0 ROWS")),
    "User": dict(name="USER_NAME", sql=ordered(
        "SELECT name AS USER_NAME FROM sys.database_principals WHERE type IN ('S', 'U', 'E') ORDER BY 1 OFFSET 0 ROWS")),
    "View": dict(name="VIEW_NAME", source="SOURCE", sql=ordered(
        MS_OBJ.format(col="VIEW_NAME", src=MS_SRC, types="'V'") + " ORDER BY 1 OFFSET 0 ROWS")),
    "Index": dict(name="INDEX_NAME", sql=ordered(
        "SELECT i.name AS INDEX_NAME FROM sys.indexes i JOIN sys.objects o ON o.object_id = i.object_id "
        "WHERE i.name IS NOT NULL AND o.is_ms_shipped = 0 ORDER BY 1 OFFSET 0 ROWS")),
    "Synonym": dict(name="SYNONYM_NAME", sql=ordered(
        "SELECT name AS SYNONYM_NAME FROM sys.synonyms ORDER BY 1 OFFSET 0 ROWS")),
    "Role": dict(name="ROLE_NAME", sql=ordered(
        "SELECT name AS ROLE_NAME FROM sys.database_principals WHERE type = 'R' ORDER BY 1 OFFSET 0 ROWS")),
    "Sequence": dict(name="SEQUENCE_NAME", sql=ordered(
        "SELECT name AS SEQUENCE_NAME FROM sys.sequences ORDER BY 1 OFFSET 0 ROWS")),
    "User defined": dict(name="SCHEMA_NAME", sql=ordered(
        "SELECT name AS SCHEMA_NAME FROM sys.schemas WHERE principal_id < 16384 ORDER BY 1 OFFSET 0 ROWS")),
}

access = {"Table": dict(open=True, name="TABLE_NAME"), "Procedure": dict(open=True, name="PROCEDURE_NAME")}

out = os.path.join(os.path.dirname(__file__), "..", "seed")
write(os.path.join(out, "SQLITE.scm"), dict(Description="SQLite: tables, views, indexes and triggers",
                                            Explain="EXPLAIN QUERY PLAN %s"), sqlite)
write(os.path.join(out, "POSTGRESQL.scm"), dict(Description="PostgreSQL (pg_catalog)", Explain="EXPLAIN %s"),
      postgres)
write(os.path.join(out, "ORACUSTOM.scm"), dict(
    Description="Oracle data dictionary",
    Explain="delete SYSTEM.HTMLDB_PLAN_TABLE; explain plan into SYSTEM.HTMLDB_PLAN_TABLE for %s;",
    View="select * from SYSTEM.HTMLDB_PLAN_TABLE;"), oracle)
write(os.path.join(out, "MSSQL.scm"), dict(Description="Microsoft SQL Server (sys catalog views)", Delimiter="go",
                                           Explain="SET SHOWPLAN_TEXT ON; %s"), mssql)
write(os.path.join(out, "MSACCESS2003.scm"), dict(Description="Microsoft Access: tables and procedures listed directly",
                                                  TableDirect=True, ProcDirect=True), access)
