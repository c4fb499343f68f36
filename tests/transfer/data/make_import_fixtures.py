# Workbooks other programs write, for the import readers' tests and the fuzzers' seeds:
#   /usr/bin/python3 make_import_fixtures.py DIR
# openpyxl.xlsx       openpyxl: shared strings, numbers, booleans, dates, a time, a duration,
#                     custom date formats, a short row; 1900 system
# openpyxl_1904.xlsx  the same workbook in the 1904 system
# openpyxl_formula.xlsx  a formula openpyxl saves without its value
# xlsxwriter_1904.xlsx   XlsxWriter (Python): shared strings, a rich string, formulas with saved values,
#                        escaped control characters, 1904 dates
# inline_prefixed.xlsx   written by hand as an OpenXML-SDK-like writer does: x: prefixes, absolute
#                        part names, inline strings (one of rich text runs), no shared strings, no
#                        styles
# xlwt.xls            xlwt (BIFF8): strings, numbers, a date, a boolean
import datetime
import os
import sys
import zipfile

import openpyxl
import xlsxwriter
import xlwt
from openpyxl.utils.datetime import CALENDAR_MAC_1904

out = sys.argv[1]

HEADER = ['name', 'qty', 'price', 'ok', 'day', 'stamp', 'clock', 'span', 'code']
ROWS = [
    ['café', 7, 1.5, True, datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2, 10, 11, 12, 345000),
     datetime.time(23, 59, 59), datetime.timedelta(hours=36, minutes=5), '007'],
    ['Zoë "quoted", with comma', -12, 0.1, False, datetime.date(1900, 3, 1),
     datetime.datetime(1999, 12, 31, 23, 59, 59), datetime.time(0, 0, 1), datetime.timedelta(seconds=90),
     'x'],
    ['short row', 3],
]


def book(path, epoch=None):
    wb = openpyxl.Workbook()
    if epoch is not None:
        wb.epoch = epoch
    ws = wb.active
    ws.append(HEADER)
    for r in ROWS:
        ws.append(r)
    ws['E3'].number_format = 'dd/mm/yyyy'
    ws['F3'].number_format = '[$-409]d\\-mmm\\-yy h:mm AM/PM'
    wb.save(path)


book(os.path.join(out, 'openpyxl.xlsx'))
book(os.path.join(out, 'openpyxl_1904.xlsx'), CALENDAR_MAC_1904)

wb = openpyxl.Workbook()
wb.active.append(['a', 'b'])
wb.active.append([2, '=A2*2'])
wb.save(os.path.join(out, 'openpyxl_formula.xlsx'))

xw = xlsxwriter.Workbook(os.path.join(out, 'xlsxwriter_1904.xlsx'), {'date_1904': True})
ws = xw.add_worksheet()
bold = xw.add_format({'bold': True})
when = xw.add_format({'num_format': 'yyyy-mm-dd hh:mm'})
for c, v in enumerate(['label', 'n', 'when', 'calc', 'flag']):
    ws.write_string(0, c, v)
ws.write_rich_string(1, 0, 'plain ', bold, 'bold', ' end')
ws.write_number(1, 1, 2.5)
ws.write_datetime(1, 2, datetime.datetime(2024, 2, 29, 8, 30), when)
ws.write_formula(1, 3, '=B2*2', None, 5)
ws.write_boolean(1, 4, True)
ws.write_string(2, 0, 'ctl\x01 _x0041_ kept')
ws.write_number(2, 1, 1e-300)
ws.write_datetime(2, 2, datetime.datetime(1904, 1, 1, 0, 0), when)
ws.write_formula(2, 3, '="t"&B3', None, 'text result')
ws.write_string(3, 0, 'plain ')  # shared with the rich string's first run? no: a string of its own
xw.close()

NS = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'
DOC = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
with zipfile.ZipFile(os.path.join(out, 'inline_prefixed.xlsx'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml',
               '<?xml version="1.0" encoding="utf-8"?><Types xmlns="http://schemas.openxmlformats.org/'
               'package/2006/content-types"><Default Extension="rels" ContentType="application/'
               'vnd.openxmlformats-package.relationships+xml"/><Override PartName="/xl/workbook.xml" '
               'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/data.xml" ContentType="application/'
               'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="utf-8"?><Relationships xmlns="%s">'
               '<Relationship Type="%s/officeDocument" Target="/xl/workbook.xml" Id="R1"/>'
               '</Relationships>' % (PKG, DOC))
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="utf-8"?>'
               '<Relationships xmlns="%s"><Relationship Type="%s/worksheet" '
               'Target="/xl/worksheets/data.xml" Id="R5"/></Relationships>' % (PKG, DOC))
    z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="utf-8"?><x:workbook %s %s><x:sheets>'
               '<x:sheet name="Data" sheetId="1" r:id="R5"/></x:sheets></x:workbook>' % (NS, RNS))
    z.writestr('xl/worksheets/data.xml',
               '<?xml version="1.0" encoding="utf-8"?><x:worksheet %s><x:sheetData>'
               '<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>id</x:t></x:is></x:c>'
               '<x:c r="B1" t="inlineStr"><x:is><x:t>text</x:t></x:is></x:c>'
               '<x:c r="C1" t="inlineStr"><x:is><x:t>flag</x:t></x:is></x:c></x:row>'
               '<x:row r="2"><x:c r="A2"><x:v>1</x:v></x:c>'
               '<x:c r="B2" t="inlineStr"><x:is><x:r><x:rPr><x:b/></x:rPr><x:t>rich </x:t></x:r>'
               '<x:r><x:t xml:space="preserve">text </x:t></x:r></x:is></x:c>'
               '<x:c r="C2" t="b"><x:v>1</x:v></x:c></x:row>'
               '<x:row r="3"><x:c r="A3"><x:v>2.25</x:v></x:c>'
               '<x:c r="B3" t="inlineStr"><x:is><x:t>line1_x000D_\nline2 _x005F_x0041_ &amp; &lt;</x:t>'
               '</x:is></x:c><x:c r="C3" t="b"><x:v>0</x:v></x:c></x:row>'
               '<x:row r="4"><x:c r="A4"><x:v>3</x:v></x:c><x:c r="B4" t="inlineStr"><x:is><x:t/></x:is>'
               '</x:c><x:c r="C4" t="str"><x:f>"#"&amp;A4</x:f><x:v>#3</x:v></x:c></x:row>'
               '</x:sheetData></x:worksheet>' % NS)

xb = xlwt.Workbook(encoding='utf-8')
xs = xb.add_sheet('Sheet1')
date_style = xlwt.easyxf(num_format_str='YYYY-MM-DD')
for c, v in enumerate(['name', 'amount', 'born', 'ok']):
    xs.write(0, c, v)
xs.write(1, 0, 'café')
xs.write(1, 1, 1.5)
xs.write(1, 2, datetime.date(2023, 3, 15), date_style)
xs.write(1, 3, True)
xs.write(2, 0, 'Ünïcode ☃')
xs.write(2, 1, 42)
xb.save(os.path.join(out, 'xlwt.xls'))
