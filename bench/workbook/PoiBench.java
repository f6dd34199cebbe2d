// The same job done with Apache POI's HSSF: load a workbook, set cells, save.
//   java PoiBench run IN OUT CELLS     prints the in-JVM milliseconds of the second of two runs
//   java PoiBench once IN OUT CELLS    one run, for timing the whole process
//   java PoiBench generate OUT ROWS COLUMNS STRINGS   writes a workbook of ROWS x COLUMNS cells,
//                                      STRINGS of them distinct texts, the rest numbers
import java.io.FileInputStream;
import java.io.FileOutputStream;
import org.apache.poi.hssf.usermodel.HSSFCell;
import org.apache.poi.hssf.usermodel.HSSFRow;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;

public class PoiBench {
    static void once(String in, String out, int cells) throws Exception {
        HSSFWorkbook book;
        try (FileInputStream input = new FileInputStream(in)) {
            book = new HSSFWorkbook(input);
        }
        HSSFSheet sheet = book.getSheetAt(0);
        for (int i = 0; i < cells; i++) {
            int r = 1 + i / 20, c = i % 20;
            HSSFRow row = sheet.getRow(r);
            if (row == null) row = sheet.createRow(r);
            HSSFCell cell = row.getCell(c);
            if (cell == null) cell = row.createCell(c);
            if (i % 2 == 0) cell.setCellValue(i * 0.5);
            else cell.setCellValue("Значение " + i);
        }
        try (FileOutputStream output = new FileOutputStream(out)) {
            book.write(output);
        }
        book.close();
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("generate")) {
            int rows = Integer.parseInt(args[2]), columns = Integer.parseInt(args[3]), strings = Integer.parseInt(args[4]);
            HSSFWorkbook book = new HSSFWorkbook();
            HSSFSheet sheet = book.createSheet("Данные");
            int made = 0;
            for (int r = 0; r < rows; r++) {
                HSSFRow row = sheet.createRow(r);
                for (int c = 0; c < columns; c++) {
                    HSSFCell cell = row.createCell(c);
                    if ((r * columns + c) % 4 == 0 && made < strings) cell.setCellValue("Строка " + made++);
                    else cell.setCellValue(r * 1.25 + c);
                }
            }
            try (FileOutputStream output = new FileOutputStream(args[1])) {
                book.write(output);
            }
            return;
        }
        int cells = Integer.parseInt(args[3]);
        once(args[1], args[2], cells);  // the warm-up, or the only run
        if (args[0].equals("once")) return;
        long start = System.nanoTime();
        once(args[1], args[2], cells);
        System.out.println((System.nanoTime() - start) / 1000000.0);
    }
}
