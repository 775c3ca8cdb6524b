-- Removes the demonstration schema from SQL Server, employees first.
DROP TABLE IF EXISTS EMP

DROP TABLE IF EXISTS DEPT
