-- Removes the demonstration schema from PostgreSQL, employees first.
DROP TABLE IF EXISTS EMP

DROP TABLE IF EXISTS DEPT
