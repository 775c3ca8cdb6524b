-- Removes the demonstration schema from MySQL, employees first.
DROP TABLE IF EXISTS EMP

DROP TABLE IF EXISTS DEPT
