-- Removes the demonstration schema from SQLite, employees first.
DROP TABLE IF EXISTS EMP

DROP TABLE IF EXISTS DEPT
