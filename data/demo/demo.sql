-- The demo database: a small shop with staff, customers, products and orders.
PRAGMA foreign_keys = ON;

CREATE TABLE departments (
    department_id   INTEGER PRIMARY KEY,
    name            VARCHAR(60) NOT NULL UNIQUE,
    location        VARCHAR(60)
);

CREATE TABLE employees (
    employee_id     INTEGER PRIMARY KEY,
    first_name      VARCHAR(40) NOT NULL,
    last_name       VARCHAR(40) NOT NULL,
    email           VARCHAR(100) UNIQUE,
    hire_date       DATE NOT NULL,
    salary          NUMERIC(10, 2) NOT NULL CHECK (salary > 0),
    department_id   INTEGER REFERENCES departments(department_id),
    manager_id      INTEGER REFERENCES employees(employee_id)
);

CREATE TABLE customers (
    customer_id     INTEGER PRIMARY KEY,
    name            VARCHAR(100) NOT NULL,
    city            VARCHAR(60),
    country         VARCHAR(60),
    created_at      DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE products (
    product_id      INTEGER PRIMARY KEY,
    name            VARCHAR(100) NOT NULL,
    category        VARCHAR(40) NOT NULL,
    unit_price      NUMERIC(10, 2) NOT NULL,
    in_stock        INTEGER NOT NULL DEFAULT 0,
    discontinued    BOOLEAN NOT NULL DEFAULT 0
);

CREATE TABLE orders (
    order_id        INTEGER PRIMARY KEY,
    customer_id     INTEGER NOT NULL REFERENCES customers(customer_id),
    employee_id     INTEGER REFERENCES employees(employee_id),
    order_date      DATE NOT NULL,
    status          VARCHAR(12) NOT NULL DEFAULT 'NEW',
    total           NUMERIC(12, 2) NOT NULL DEFAULT 0
);

CREATE TABLE order_items (
    order_id        INTEGER NOT NULL REFERENCES orders(order_id) ON DELETE CASCADE,
    line_no         INTEGER NOT NULL,
    product_id      INTEGER NOT NULL REFERENCES products(product_id),
    quantity        INTEGER NOT NULL CHECK (quantity > 0),
    unit_price      NUMERIC(10, 2) NOT NULL,
    PRIMARY KEY (order_id, line_no)
);

CREATE TABLE audit_log (
    log_id          INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name      VARCHAR(30) NOT NULL,
    action          VARCHAR(10) NOT NULL,
    row_id          INTEGER,
    logged_at       DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX ix_orders_customer ON orders(customer_id);
CREATE INDEX ix_orders_date ON orders(order_date);
CREATE INDEX ix_employees_department ON employees(department_id);

CREATE VIEW order_summary AS
SELECT o.order_id, o.order_date, c.name AS customer, c.country,
       COUNT(i.line_no) AS lines, SUM(i.quantity * i.unit_price) AS amount, o.status
  FROM orders o
  JOIN customers c ON c.customer_id = o.customer_id
  LEFT JOIN order_items i ON i.order_id = o.order_id
 GROUP BY o.order_id;

CREATE VIEW department_payroll AS
SELECT d.name AS department, COUNT(e.employee_id) AS staff, SUM(e.salary) AS payroll
  FROM departments d LEFT JOIN employees e ON e.department_id = d.department_id
 GROUP BY d.department_id;

CREATE TRIGGER trg_orders_status AFTER UPDATE OF status ON orders
BEGIN
    INSERT INTO audit_log(table_name, action, row_id) VALUES ('orders', 'STATUS', NEW.order_id);
END;

INSERT INTO departments(department_id, name, location) VALUES
    (10, 'Administration', 'Berlin'), (20, 'Sales', 'Lyon'), (30, 'Purchasing', 'Turin'),
    (40, 'Logistics', 'Rotterdam'), (50, 'IT', 'Tallinn'), (60, 'Support', 'Porto');

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120),
first(k, v) AS (VALUES (0,'Anna'),(1,'Ben'),(2,'Clara'),(3,'David'),(4,'Eva'),(5,'Felix'),(6,'Greta'),
                       (7,'Hugo'),(8,'Ines'),(9,'Jonas'),(10,'Karla'),(11,'Luca')),
last(k, v) AS (VALUES (0,'Schmidt'),(1,'Martin'),(2,'Rossi'),(3,'de Vries'),(4,'Tamm'),(5,'Silva'),
                      (6,'Novak'),(7,'Berg'),(8,'Moreau'),(9,'Keller'))
INSERT INTO employees(employee_id, first_name, last_name, email, hire_date, salary, department_id, manager_id)
SELECT i, f.v, l.v, lower(f.v) || '.' || i || '@example.com',
       date('2012-01-01', '+' || (i * 29) || ' days'),
       2400 + (i * 37) % 4100, 10 * (1 + i % 6), CASE WHEN i > 6 THEN 1 + i % 6 END
  FROM n JOIN first f ON f.k = i % 12 JOIN last l ON l.k = i % 10;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 800),
city(k, c, country) AS (VALUES (0,'Hamburg','Germany'),(1,'Madrid','Spain'),(2,'Oslo','Norway'),
                               (3,'Gdansk','Poland'),(4,'Ghent','Belgium'),(5,'Brno','Czechia'),
                               (6,'Cork','Ireland'),(7,'Graz','Austria'))
INSERT INTO customers(customer_id, name, city, country, created_at)
SELECT i, 'Customer ' || printf('%04d', i), c.c, c.country, datetime('2018-03-01', '+' || (i * 2) || ' days')
  FROM n JOIN city c ON c.k = i % 8;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150),
cat(k, v) AS (VALUES (0,'Books'),(1,'Garden'),(2,'Kitchen'),(3,'Office'),(4,'Toys'))
INSERT INTO products(product_id, name, category, unit_price, in_stock, discontinued)
SELECT i, cat.v || ' item ' || i, cat.v, round(2.5 + (i * 7.31) % 240, 2), (i * 13) % 500, i % 23 = 0
  FROM n JOIN cat ON cat.k = i % 5;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO orders(order_id, customer_id, employee_id, order_date, status)
SELECT i, 1 + (i * 7) % 800, 1 + (i * 11) % 120, date('2023-01-01', '+' || (i % 700) || ' days'),
       CASE i % 10 WHEN 0 THEN 'CANCELLED' WHEN 1 THEN 'NEW' WHEN 2 THEN 'PAID' ELSE 'SHIPPED' END
  FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000)
INSERT INTO order_items(order_id, line_no, product_id, quantity, unit_price)
SELECT 1 + (i - 1) / 3, 1 + (i - 1) % 3, p.product_id, 1 + i % 7, p.unit_price
  FROM n JOIN products p ON p.product_id = 1 + (i * 17) % 150;

UPDATE orders SET total = (SELECT SUM(quantity * unit_price) FROM order_items i WHERE i.order_id = orders.order_id);
